#include "wrapper/run_lame.h"

#include <cerrno>
#include <cstdio>

#include <spawn.h>
#include <sys/wait.h>

#include "sample_file/output_file.h"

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

    // The child is registered before any of the ending signals can arrive,
    // so that their handler ends it too; it starts with the signal mask we had.
    CleanupSignalMask previous;
    cleanup_block_signals(previous);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setsigmask(&attributes, &previous.mask);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t child = 0;
    const int spawned =
        posix_spawnp(&child, program.c_str(), nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        cleanup_restore_signals(previous);
        return NOT_STARTED;
    }
    cleanup_set_child(child);
    cleanup_restore_signals(previous);

    // Waited for without reaping, then reaped and unregistered with the
    // signals blocked: the handler never signals a process id already free.
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) < 0) {
        if (errno != EINTR) break;
    }
    cleanup_block_signals(previous);
    int status = 0;
    const pid_t reaped = waitpid(child, &status, 0);
    cleanup_set_child(0);
    cleanup_restore_signals(previous);
    if (reaped != child) return NOT_STARTED;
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
