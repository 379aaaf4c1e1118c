// Running a command-line parse that writes to two streams, and keeping
// what it wrote: shared by the tests of the programs' command lines.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace command_line_test {

inline std::string read_all(std::FILE* f) {
    std::string text;
    std::rewind(f);
    int c;
    while ((c = std::fgetc(f)) != EOF) text.push_back(static_cast<char>(c));
    return text;
}

template <typename Command>
struct Scan {
    Command command;
    std::string out, err;
};

// Calls parse(argc, argv, out, err) with `program` put before `args` and
// two scratch files as the streams.
template <typename Parse>
auto scan_with(Parse parse, const char* program, std::vector<const char*> args) {
    args.insert(args.begin(), program);
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    Scan<decltype(parse(0, args.data(), out, err))> result;
    result.command = parse(static_cast<int>(args.size()), args.data(), out, err);
    result.out = read_all(out);
    result.err = read_all(err);
    std::fclose(out);
    std::fclose(err);
    return result;
}

} // namespace command_line_test
