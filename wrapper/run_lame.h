// Running the external MP3 encoder: the one place where zeltolame starts
// another program.
#pragma once

#include <string>
#include <vector>

// The wrapper's one-line banner, on standard error.
void print_banner();

// Starts `program` (looked up on the executable search path when it has no
// directory part) with `arguments`, each reaching it as exactly one argument,
// unchanged; no command interpreter is involved. The child inherits standard
// input, output and error, and is waited for; while it runs it is the child
// that SIGINT, SIGTERM, SIGHUP and SIGPIPE end along with this process (see
// sample_file/output_file.h).
// Returns 0 when it exited with status 0, its exit status when nonzero,
// 128 + the signal number when a signal ended it, and 127 when it could not
// be started at all.
int run_lame(const std::string& program, const std::vector<std::string>& arguments);

// run_lame with the one argument `argument`.
int run_lame_with(const std::string& program, const std::string& argument);

// Prints the banner (at every verbosity), then runs `program` with no
// arguments so that it shows its own usage text; returns run_lame's result.
int run_lame_usage(const std::string& program);
