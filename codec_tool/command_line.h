// The command line of zeltocodec: the argument scan, the usage text, the
// usage errors and the dispatch to the encoder or the decoder.
#pragma once

#include <cstdio>

#include "sample_file/sample_file.h"

struct CodecSettings {
    SampleFileType output_type = WAV_S16;
    bool decode = false;
    int resample_mode = 0;
    int first_band = -1;
    const char* iName = nullptr;
    const char* oName = nullptr;
    const char* ztName = nullptr;
};

// What the scan decided: run with `settings`, or end at once with `exit_status`
// (the usage text or a usage error has then been printed).
struct CodecCommand {
    bool run = false;
    int exit_status = 0;
    CodecSettings settings;
};

// Scans argv; the usage text goes to `out`, usage errors to `err`.
CodecCommand parse_codec_command_line(int argc, const char* const* argv, std::FILE* out,
                                      std::FILE* err);

// Runs the chosen entry; returns the program's exit status: 0 after success,
// 1 after a failure of either entry.
int run_codec_command(const CodecSettings& settings);

// The whole program: scan, then dispatch.
int codec_tool_main(int argc, const char* const* argv);
