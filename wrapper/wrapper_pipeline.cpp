#include "wrapper/wrapper_pipeline.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "sample_file/output_file.h"
#include "sample_file/same_file.h"
#include "wrapper/option_table.h"
#include "wrapper/run_lame.h"

namespace {

constexpr int DEFAULT_AVERAGE_KBPS = 64;
constexpr int DEFAULT_MAX_KBPS = 128;
constexpr int LOWEST_MAX_KBPS = 8;
constexpr int RESAMPLE_BELOW_KBPS = 60;
constexpr int FULL_RATE_FROM_KBPS = 92;
constexpr int HIGHEST_BAND = 3;

// True when the file system holding `path` has no room left for us: the
// likely reason why lame failed, which its own message does not tell.
bool file_system_full(const char* path) {
    struct statvfs space {};
    return statvfs(path, &space) == 0 && space.f_bavail == 0;
}

void say(const WrapperSettings& s, const char* text) {
    if (s.verbosity == 0) std::fputs(text, stderr);
}

} // namespace

PipelineModes derive_modes(int average_bitrate, int max_bitrate) {
    PipelineModes m;
    m.max_bitrate = max_bitrate > DEFAULT_MAX_KBPS || max_bitrate < LOWEST_MAX_KBPS
                        ? DEFAULT_MAX_KBPS
                        : max_bitrate;
    if (average_bitrate == 0) {
        m.average_bitrate = DEFAULT_AVERAGE_KBPS;
        return m;
    }
    m.average_bitrate = average_bitrate;
    if (average_bitrate < RESAMPLE_BELOW_KBPS) {
        m.resample_to_32k = 1;
    } else if (average_bitrate >= FULL_RATE_FROM_KBPS) {
        int band = (average_bitrate - 90) / 20;
        m.band = band > HIGHEST_BAND ? HIGHEST_BAND : band;
    }
    return m;
}

bool is_mpeg_audio_name(const std::string& name) {
    if (name.size() <= 4) return false;
    const char* end = name.c_str() + name.size() - 4;
    return end[0] == '.' && (end[1] == 'm' || end[1] == 'M') && (end[2] == 'p' || end[2] == 'P') &&
           end[3] >= '1' && end[3] <= '3';
}

std::vector<std::string> encode_run_arguments(const std::vector<std::string>& kept_arguments,
                                              int lame_abr_kbps, int max_bitrate_kbps,
                                              int low_band_rate_hz,
                                              const std::string& low_band_path,
                                              const std::string& mp3_path) {
    char resample[64];
    std::snprintf(resample, sizeof resample, "%f", low_band_rate_hz * 0.001);
    std::vector<std::string> arguments = kept_arguments;
    arguments.insert(arguments.end(), {"--abr", std::to_string(lame_abr_kbps), "-B",
                                       std::to_string(max_bitrate_kbps), "--nspsytune", "-vkt",
                                       low_band_path, mp3_path, "--resample", resample});
    return arguments;
}

bool wants_header_frame(const std::vector<std::string>& kept_arguments) {
    for (std::size_t i = 0; i < kept_arguments.size(); ++i) {
        const std::string& argument = kept_arguments[i];
        if (argument == "-t") return false;
        // "--tt -t" is a title, not the option.
        for (const OptionRow& row : OPTION_TABLE)
            if (row.name == argument && row.value != OptionValue::None) ++i;
    }
    return true;
}

int run_pipeline(WrapperSettings& s, const PipelineStages& stages) {
    if (!s.input_name) return 1;
    const std::string output_name = s.output_name.value_or(derive_output_name(*s.input_name));
    // "-" is standard input or output, as for lame; standard output is
    // written directly and never replaces a file.
    const bool to_stdout = output_name == STANDARD_STREAM_NAME;
    const std::string source_name =
        *s.input_name == STANDARD_STREAM_NAME ? "/dev/stdin" : *s.input_name;
    // Writing the output would destroy the input before it is read.
    if (!to_stdout && names_same_file(source_name.c_str(), output_name.c_str())) {
        std::fprintf(stderr, "The output file %s is the input file!\n", output_name.c_str());
        return 1;
    }
    if (s.verbosity < 2) print_banner();

    // Every temporary lives in this directory and goes with it on every
    // path: the returns below, an exit, or a signal.
    TemporaryDirectory directory;
    if (!temporary_directory_create(directory, TEMPORARY_DIRECTORY_PREFIX)) {
        const char* base = std::getenv("TMPDIR");
        std::fprintf(stderr, "Error creating a temporary directory in %s: %s\n",
                     base != nullptr && *base != '\0' ? base : "/tmp", std::strerror(errno));
        return 1;
    }
    const char* decoded_path = temporary_directory_member(directory, TEMP_DECODED_INPUT);
    const char* low_band_path = temporary_directory_member(directory, TEMP_LOW_BAND);
    const char* side_info_path = temporary_directory_member(directory, TEMP_SIDE_INFO);
    const char* mp3_path = temporary_directory_member(directory, TEMP_MP3);
    if (decoded_path == nullptr || low_band_path == nullptr || side_info_path == nullptr ||
        mp3_path == nullptr) {
        std::fprintf(stderr, "Error creating a temporary file in %s: %s\n",
                     temporary_directory_path(directory), std::strerror(errno));
        return 1;
    }

    if (s.mp3_input || is_mpeg_audio_name(*s.input_name)) {
        say(s, "** Decoding input\n");
        // lame decodes nothing from a pipe it is given by name: it is handed
        // its own standard input as "-" then, which it needs told is MPEG.
        const bool piped =
            is_open_file(stdin, source_name.c_str()) && !is_regular_file(source_name.c_str());
        const std::vector<std::string> decode_arguments =
            piped ? std::vector<std::string>{"--decode", "--mp3input", STANDARD_STREAM_NAME,
                                             decoded_path}
                  : std::vector<std::string>{"--decode", source_name, decoded_path};
        if (run_lame(s.lame_program, decode_arguments) != 0) {
            std::fputs("** Error running lame --decode!\n", stderr);
            return 1;
        }
        s.input_name = decoded_path;
    }
    const char* encode_input = s.input_name == decoded_path ? decoded_path : source_name.c_str();

    const PipelineModes m = derive_modes(s.average_bitrate, s.max_bitrate);
    say(s, "** Encoding Zelto data\n");
    int side_info_bps = 0;
    LowBandFacts low_band;
    const int low_band_rate = stages.encode(encode_input, low_band_path, side_info_path,
                                            m.resample_to_32k, m.band, &side_info_bps, &low_band);
    if (low_band_rate < 0) return 1;

    say(s, "** Running lame\n\n");
    const int lame_abr = m.average_bitrate - side_info_bps / 1000;
    if (run_lame(s.lame_program, encode_run_arguments(s.kept_arguments, lame_abr, m.max_bitrate,
                                                      low_band_rate, low_band_path, mp3_path)) !=
        0) {
        if (s.verbosity < 2) std::fputs("\n** Error running lame, bailing out\n", stderr);
        if (file_system_full(temporary_directory_path(directory)))
            std::fprintf(stderr, "Couldn't write \"%s\": %s\n", mp3_path, std::strerror(ENOSPC));
        return 1;
    }

    // The low band is the largest temporary: gone before the output grows.
    unlink(low_band_path);
    unlink(decoded_path);
    say(s, "\n** Combining Zelto data\n");
    std::FILE* side_info = std::fopen(side_info_path, "rb");
    std::FILE* mp3 = std::fopen(mp3_path, "rb");
    OutputFile output;
    output_file_open(output, to_stdout ? nullptr : output_name.c_str());
    // The statistics never go inside the stream: where the stream goes to
    // standard output (by "-" or by a name of the same open file), they go to
    // standard error.
    std::FILE* statistics =
        to_stdout || is_open_file(stdout, output_name.c_str()) ? stderr : stdout;
    if (side_info == nullptr || mp3 == nullptr)
        std::fputs("Error opening temporary files!\n", stderr);
    if (output.stream == nullptr) std::fputs("Error opening the output file!\n", stderr);
    const bool opened = side_info != nullptr && mp3 != nullptr && output.stream != nullptr;
    const bool header_frame = wants_header_frame(s.kept_arguments);
    const bool combined = opened && stages.combine(mp3, side_info, output.stream, statistics,
                                                   header_frame, low_band) == ZELTO_OK;
    if (mp3 != nullptr) std::fclose(mp3);
    if (side_info != nullptr) std::fclose(side_info);
    if (!combined) {
        output_file_discard(output);
        return 1;
    }
    // Buffered writes may fail only at the close: both count. Once the
    // output is in place the run is done: a signal that comes now stays
    // blocked and is dropped at exit, so the status (0) tells what was left.
    CleanupSignalMask previous;
    cleanup_block_signals(previous);
    if (!output_file_commit(output)) {
        cleanup_restore_signals(previous);
        std::fprintf(stderr, "Error writing the output file %s!\n", output_name.c_str());
        return 1;
    }
    return 0;
}
