// Whether two names, or a name and an open file, are one file: the check
// every program makes before it opens an output for writing, which would
// truncate an input still to be read or another output.
#pragma once

#include <cstdio>

// True when `name` names an existing file that is the one open as `open`
// (the same device and inode), whatever its type.
bool is_open_file(std::FILE* open, const char* name);

// True when `name` names an existing regular file.
bool is_regular_file(const char* name);

// True when `a` and `b` are one file: the same name, the same path spelled
// otherwise (./x, dir/../x, a symbolic link; also for files that do not
// exist yet), or two names of one existing file (the same device and inode).
bool names_same_file(const char* a, const char* b);
