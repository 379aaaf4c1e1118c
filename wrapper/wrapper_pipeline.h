// The pipeline of zeltolame: decode MPEG audio input with the external
// encoder, split the input into low band and side info in this process,
// encode the low band to MP3, and combine the two into the output file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "wrapper/wrapper_options.h"
#include "zelto/zelto_defines.h"

// The names of the temporary files inside the run's private directory
// (made under $TMPDIR, else /tmp, and removed however the run ends), so that
// runs in one folder never meet and no file of the user's is touched.
inline constexpr const char* TEMPORARY_DIRECTORY_PREFIX = "zeltolame";
inline constexpr const char* TEMP_DECODED_INPUT = "zelto.temp.in.wav";
inline constexpr const char* TEMP_LOW_BAND = "zelto.temp.wav";
inline constexpr const char* TEMP_SIDE_INFO = "zelto.temp.zt";
inline constexpr const char* TEMP_MP3 = "zelto.temp.mp3";

// The encoder settings and bit rates that follow from the command line.
struct PipelineModes {
    int average_bitrate = 64; // kbit/s, before the side info is taken off
    int max_bitrate = 128;    // kbit/s
    int resample_to_32k = 0;
    int band = -1; // -1 half-rate low band, 0..3 full-rate
};

// Derives the modes from the bit rates the user gave (0 for none).
PipelineModes derive_modes(int average_bitrate, int max_bitrate);

// True when the name ends in ".mp1", ".mp2" or ".mp3" (letters in any case)
// after at least one more character.
bool is_mpeg_audio_name(const std::string& name);

// The argument list of the encode run: the kept arguments, then the derived
// bit rates (`lame_abr_kbps` already reduced by the side info), the fixed
// options, the low band's and the MP3 stream's temporary paths, and the
// low-band rate in kHz.
std::vector<std::string> encode_run_arguments(const std::vector<std::string>& kept_arguments,
                                              int lame_abr_kbps, int max_bitrate_kbps,
                                              int low_band_rate_hz,
                                              const std::string& low_band_path,
                                              const std::string& mp3_path);

// False when the user asked the encoder for no header frame ("-t" among the
// kept arguments, not as the value of an option); the encode run itself is
// always given "-vkt".
bool wants_header_frame(const std::vector<std::string>& kept_arguments);

// What the encode stage learns of the low band that the combiner's header
// frame needs, kept by the pipeline for one run: the low band's length in
// frames (-1 when unknown) and how many samples it lags the source.
struct LowBandFacts {
    std::int64_t frames = -1;
    int lag = 0;
};

// The two in-process stages, replaceable so that the pipeline can be checked
// on its own.
struct PipelineStages {
    // Writes the low band to `low_band_path` and the side info to
    // `side_info_path` from `input_name`; returns the low-band rate in Hz and
    // leaves the side-info bit rate (bit/s) in *side_info_bps and what the
    // combiner needs of the low band in *facts, or returns a negative value
    // after its own message.
    int (*encode)(const char* input_name, const char* low_band_path, const char* side_info_path,
                  int resample_to_32k, int band, int* side_info_bps, LowBandFacts* facts);
    // Combines the open MP3 and side-info streams into the open output, with
    // a header frame first unless `header_frame` is false (its delay and
    // padding from `facts`), and prints its bit-rate statistics on
    // `statistics`; returns ZELTO_OK, or a failure after its own message
    // (then no output is kept). Write errors on `output` are the pipeline's
    // to find.
    zelto_status (*combine)(std::FILE* mp3, std::FILE* side_info, std::FILE* output,
                            std::FILE* statistics, bool header_frame, const LowBandFacts& facts);
};

// Runs the whole pipeline on a completed scan; returns the exit status.
// `settings.input_name` becomes the decoded temporary file for MPEG input.
// An input named "-" is standard input, an output named "-" standard output
// (written directly). The output appears only when the run succeeds: it is
// written beside its name under a temporary one and renamed into place (a
// device, a FIFO or /dev/stdout is written directly). The combiner's
// statistics go to standard output, or to standard error where the output
// is standard output (also by a name such as /dev/stdout), so that the
// stream stays clean. SIGINT, SIGTERM, SIGHUP and SIGPIPE end
// a running lame, remove every temporary and the unfinished output, and end
// the program with 128 + the signal number.
int run_pipeline(WrapperSettings& settings, const PipelineStages& stages);
