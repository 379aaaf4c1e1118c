// The zeltolame option scan on arbitrary command lines: the input is split
// into arguments at every zero byte. The encoder runs that the scan may start
// (usage, help) are replaced by stand-ins that only count, so no process is
// started per input.
#include <cstdint>
#include <string>
#include <vector>

#include "wrapper/run_lame.h"
#include "wrapper/wrapper_options.h"

namespace {

int runs = 0;

} // namespace

void print_banner() {}

int run_lame(const std::string&, const std::vector<std::string>&) { return ++runs, 0; }

int run_lame_with(const std::string&, const std::string&) { return ++runs, 0; }

int run_lame_usage(const std::string&) { return ++runs, 1; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> arguments;
    std::string current;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            arguments.push_back(current);
            current.clear();
        } else {
            current.push_back(char(data[i]));
        }
    }
    if (!current.empty()) arguments.push_back(current);

    runs = 0;
    const WrapperCommand command = scan_options(arguments);
    if (command.run) {
        // A completed scan has both names, started nothing, and hands on no
        // more arguments than it was given.
        const WrapperSettings& s = command.settings;
        if (!s.input_name || !s.output_name || runs != 0) __builtin_trap();
        if (s.kept_arguments.size() > arguments.size()) __builtin_trap();
        if (derive_output_name(*s.input_name).size() > s.input_name->size() + 4) __builtin_trap();
    }
    for (const std::string& argument : arguments) parse_option_integer(argument);
    return 0;
}
