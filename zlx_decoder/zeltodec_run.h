// zeltodec's run: reads the .zlx (a file or standard input), hands its bytes
// to the library's .zlx decoder (<zelto/zelto.h>) and writes what comes back
// as a sample file (a file, a named pipe or standard output), with its
// messages and statuses. Only the program's own input and output are here;
// the decode is the library's.
#pragma once

#include "sample_file/sample_file.h"

struct ZlxRun {
    const char* input_name = nullptr;     // "-": standard input
    const char* output_name = nullptr;    // "-": standard output
    const char* side_info_name = nullptr; // also keep the extracted side-info stream; may be null
    SampleFileType output_type = WAV_S16;
    int threads = 3;                      // 1: everything on the calling thread; 2: the MPEG side
                                          // apart; 3 or more: the writing too
    bool gap_fill = true;                 // fill the gap between the low band and the rebuilt band
};

// Runs the decode; 0 after success, 1 after a message (or quietly when
// standard output's reader went away).
int run_zeltodec(const ZlxRun& run);
