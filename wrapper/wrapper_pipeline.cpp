#include "wrapper/wrapper_pipeline.h"

#include <cstdio>
#include <filesystem>

#include <sys/stat.h>

#include "wrapper/run_lame.h"

namespace {

constexpr int DEFAULT_AVERAGE_KBPS = 64;
constexpr int DEFAULT_MAX_KBPS = 128;
constexpr int LOWEST_MAX_KBPS = 8;
constexpr int RESAMPLE_BELOW_KBPS = 60;
constexpr int FULL_RATE_FROM_KBPS = 92;
constexpr int HIGHEST_BAND = 3;

constexpr const char* TEMPORARIES[] = {TEMP_DECODED_INPUT, TEMP_LOW_BAND, TEMP_SIDE_INFO, TEMP_MP3};

// The same name, or two names of one existing file (links, "./" and the like).
// The absolute, normalised form of `name` (links resolved as far as the
// path exists), or an empty path when it cannot be formed.
std::filesystem::path resolved_path(const std::string& name) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(name, error);
    if (error) return {};
    std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, error);
    return error ? std::filesystem::path{} : resolved;
}

// The same name, the same path spelled otherwise (./x, /abs/x: also for
// files that do not exist yet), or the same device and inode.
bool same_file(const std::string& a, const std::string& b) {
    if (a == b) return true;
    if (resolved_path(a) == resolved_path(b) && !resolved_path(a).empty()) return true;
    struct stat sa {};
    struct stat sb {};
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

bool names_a_temporary(const std::string& name) {
    for (const char* temporary : TEMPORARIES)
        if (same_file(name, temporary)) return true;
    return false;
}

// A missing file is no error here: every path removes what it may have made.
void remove_quietly(const char* name) {
    std::remove(name);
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
                                              int low_band_rate_hz) {
    char resample[64];
    std::snprintf(resample, sizeof resample, "%f", low_band_rate_hz * 0.001);
    std::vector<std::string> arguments = kept_arguments;
    arguments.insert(arguments.end(), {"--abr", std::to_string(lame_abr_kbps), "-B",
                                       std::to_string(max_bitrate_kbps), "--nspsytune", "-vkt",
                                       TEMP_LOW_BAND, TEMP_MP3, "--resample", resample});
    return arguments;
}

int run_pipeline(WrapperSettings& s, const PipelineStages& stages) {
    if (!s.input_name) return 1;
    const std::string output_name = s.output_name.value_or(derive_output_name(*s.input_name));
    // Writing the output would destroy the input before it is read.
    if (same_file(*s.input_name, output_name)) {
        std::fprintf(stderr, "The output file %s is the input file!\n", output_name.c_str());
        return 1;
    }
    // The temporary files are overwritten and removed on the way: a user's
    // file under one of their names would be lost.
    for (const std::string& name : {*s.input_name, output_name}) {
        if (names_a_temporary(name)) {
            std::fprintf(stderr, "The name %s is taken by a temporary file!\n", name.c_str());
            return 1;
        }
    }
    if (s.verbosity < 2) print_banner();

    bool decoded = false;
    if (s.mp3_input || is_mpeg_audio_name(*s.input_name)) {
        say(s, "** Decoding input\n");
        if (run_lame(s.lame_program, {"--decode", *s.input_name, TEMP_DECODED_INPUT}) != 0) {
            std::fputs("** Error running lame --decode!\n", stderr);
            // A failed decode may leave a partial file behind.
            remove_quietly(TEMP_DECODED_INPUT);
            return 1;
        }
        s.input_name = TEMP_DECODED_INPUT;
        decoded = true;
    }
    auto remove_decoded = [decoded] {
        if (decoded) remove_quietly(TEMP_DECODED_INPUT);
    };

    const PipelineModes m = derive_modes(s.average_bitrate, s.max_bitrate);
    say(s, "** Encoding Zelto data\n");
    int side_info_bps = 0;
    const int low_band_rate =
        stages.encode(s.input_name->c_str(), m.resample_to_32k, m.band, &side_info_bps);
    if (low_band_rate < 0) {
        remove_decoded();
        remove_quietly(TEMP_LOW_BAND);
        remove_quietly(TEMP_SIDE_INFO);
        return 1;
    }

    say(s, "** Running lame\n\n");
    const int lame_abr = m.average_bitrate - side_info_bps / 1000;
    if (run_lame(s.lame_program, encode_run_arguments(s.kept_arguments, lame_abr, m.max_bitrate,
                                                      low_band_rate)) != 0) {
        if (s.verbosity < 2) std::fputs("\n** Error running lame, bailing out\n", stderr);
        remove_quietly(TEMP_LOW_BAND);
        remove_quietly(TEMP_MP3);
        remove_quietly(TEMP_SIDE_INFO);
        remove_decoded();
        return 1;
    }

    remove_quietly(TEMP_LOW_BAND);
    say(s, "\n** Combining Zelto data\n");
    std::FILE* side_info = std::fopen(TEMP_SIDE_INFO, "rb");
    std::FILE* mp3 = std::fopen(TEMP_MP3, "rb");
    std::FILE* output = std::fopen(output_name.c_str(), "wb");
    if (side_info == nullptr || mp3 == nullptr)
        std::fputs("Error opening temporary files!\n", stderr);
    if (output == nullptr) std::fputs("Error opening the output file!\n", stderr);
    const bool opened = side_info != nullptr && mp3 != nullptr && output != nullptr;
    if (opened) stages.combine(mp3, side_info, output);

    // Buffered writes may fail only at the close: both count.
    bool write_failed = false;
    if (output != nullptr) {
        write_failed = std::ferror(output) != 0;
        if (std::fclose(output) != 0) write_failed = true;
    }
    if (mp3 != nullptr) std::fclose(mp3);
    if (side_info != nullptr) std::fclose(side_info);
    if (write_failed)
        std::fprintf(stderr, "Error writing the output file %s!\n", output_name.c_str());

    remove_decoded();
    remove_quietly(TEMP_MP3);
    remove_quietly(TEMP_SIDE_INFO);
    return opened && !write_failed ? 0 : 1;
}
