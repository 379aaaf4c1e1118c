// The decoder's entry: a low-band sample file and its side-info stream in, a
// full-band sample file out.
#pragma once

#include "sample_file/sample_file.h"

// Rebuilds the full band of the low-band file iName with the side-info stream
// ztName (nullptr: standard input) into oName, written as `output_type`.
// Returns 0 on success, 1 after a message.
// `ends_the_run`: nothing follows in this process but its exit. A signal
// that comes once the outputs are in place then stays blocked and is
// dropped at exit, so the exit status (0) tells what was left, not when the
// signal came.
int decode_file(const char* iName, const char* oName, const char* ztName,
                SampleFileType output_type, bool ends_the_run = false);
