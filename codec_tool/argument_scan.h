// The argument scan of zeltocodec and zeltodec: options looked up in a
// table, names taken in order, and the usage errors both programs print
// alike. The scan never ends the process: each program's parser acts on
// one item at a time and chooses its exit status.
#pragma once

#include <cstdio>
#include <span>

struct OptionRule {
    const char* name; // matched against the whole argument
    int id;           // the caller's own code for it
    bool takes_value; // the next argument is its value, whatever it looks like
};

struct ScanRules {
    std::span<const OptionRule> options;
    int max_names;
    // True: an unlisted argument starting with '-' (other than "-" itself)
    // is an unknown option, and "--" ends the options, so every argument
    // after it is a name. False: every unlisted argument is a name.
    bool strict_options;
};

// One scan over argv; a fresh value starts at argv[1].
struct ArgumentScan {
    int argc;
    const char* const* argv;
    const char* program; // argv[0], for the messages
    std::FILE* err;      // where usage errors go
    int next = 1;
    int names = 0;
    bool options_ended = false;
};

enum class ScanStep {
    Done,   // no argument left
    Option, // `id` (and `value` when it takes one)
    Name,   // the `name_index`th name (0-based)
    Failed, // a usage error, its message printed: a missing value, an
            // unknown option or one name too many
};

struct ScanItem {
    ScanStep step = ScanStep::Done;
    int id = 0;
    const char* text = nullptr;  // the argument itself
    const char* value = nullptr; // an option's value
    int name_index = 0;
};

ScanItem scan_next(ArgumentScan& scan, const ScanRules& rules);

// The usage error of a command line without its output name.
void report_names_missing(const ArgumentScan& scan);
