// The command line of zeltodec: play back a .zlx file made by zeltolame in
// full band. The MPEG audio is decoded to the low band, the side info is
// taken from the frames' ancillary data, and the decoder rebuilds the upper
// half of the band from the two.
#pragma once

#include <cstdio>

#include "sample_file/sample_file.h"

struct ZlxSettings {
    SampleFileType output_type = WAV_S16;
    const char* input_name = nullptr;     // the .zlx file; "-" standard input
    const char* output_name = nullptr;    // the full-band file to write; "-" standard output
    const char* side_info_name = nullptr; // -z: also keep the extracted side-info stream
    int threads = 3;                      // --threads: 1 runs everything on one thread
    bool gap_fill = true;                 // --no-gap-fill turns the low band's gap fill off
};

// What the scan decided: run with `settings`, or end at once with `exit_status`.
struct ZlxCommand {
    bool run = false;
    int exit_status = 0;
    ZlxSettings settings;
};

// Scans argv; the usage text goes to `out`, usage errors to `err`.
ZlxCommand parse_zlx_command_line(int argc, const char* const* argv, std::FILE* out,
                                  std::FILE* err);

// Extracts, decodes and rebuilds, streaming (no temporary file); returns 0
// after success, 1 after a message (or quietly when standard output's
// reader went away).
int run_zlx_decode(const ZlxSettings& settings);

// The whole program: scan, then run.
int zlx_decoder_main(int argc, const char* const* argv);
