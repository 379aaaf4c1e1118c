#include "wrapper/run_lame.h"

#include <cerrno>
#include <cstdio>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

constexpr int NOT_STARTED = 127;
constexpr int SIGNAL_BASE = 128;

} // namespace

void print_banner() {
    std::fputs("zeltolame 0.1: MP3 encoding with Zelto band extension\n", stderr);
}

int run_lame(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    // The child writes to the same descriptors: what we printed must come first.
    std::fflush(stdout);
    std::fflush(stderr);

    pid_t child = 0;
    if (posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return NOT_STARTED;

    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return NOT_STARTED;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return SIGNAL_BASE + WTERMSIG(status);
    return NOT_STARTED;
}

int run_lame_with(const std::string& program, const std::string& argument) {
    return run_lame(program, {argument});
}

int run_lame_usage(const std::string& program) {
    print_banner();
    return run_lame(program, {});
}
