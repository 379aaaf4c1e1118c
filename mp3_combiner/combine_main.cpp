// zeltocombine: writes an MP3 file anew with a side-info stream carried in
// the ancillary data of its frames.

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "mp3_combiner/bitrate_histogram.h"
#include "mp3_combiner/combine_messages.h"
#include "mp3_combiner/combine_streams.h"
#include "sample_file/same_file.h"

namespace {

const char* const USAGE_TEXT =
    "Usage: zeltocombine [-t] in.mp3 in.zt out.mp3\n"
    "Writes out.mp3: the Layer III frames of in.mp3, each carrying its share\n"
    "of the Zelto side-info stream in.zt in its ancillary data, behind a\n"
    "header frame (none with -t).\n";

std::FILE* open_or_report(const char* name, const char* mode) {
    std::FILE* file = std::fopen(name, mode);
    if (file == nullptr) {
        std::fprintf(stderr, "zeltocombine: cannot open %s: %s\n", name, std::strerror(errno));
    }
    return file;
}

// Opening the output for writing truncates it: refuse a name that leads to
// one of the inputs.
bool same_file(std::FILE* input, const char* output_name) {
    return is_open_file(input, output_name);
}

} // namespace

int main(int argc, char** argv) {
    CombineSettings settings;
    int first = 1;
    if (argc == 5 && std::strcmp(argv[1], "-t") == 0) {
        settings.header_frame = false;
        first = 2;
    }
    if (argc - first != 3) {
        std::fputs(USAGE_TEXT, stderr);
        return 1;
    }
    const char* mp3_name = argv[first];
    const char* side_info_name = argv[first + 1];
    const char* output_name = argv[first + 2];

    std::FILE* mp3 = open_or_report(mp3_name, "rb");
    if (mp3 == nullptr) return 1;
    std::FILE* side_info = open_or_report(side_info_name, "rb");
    if (side_info == nullptr) {
        std::fclose(mp3);
        return 1;
    }
    if (same_file(mp3, output_name) || same_file(side_info, output_name)) {
        std::fprintf(stderr, "zeltocombine: %s is also an input file\n", output_name);
        std::fclose(side_info);
        std::fclose(mp3);
        return 1;
    }
    std::FILE* output = open_or_report(output_name, "wb");
    if (output == nullptr) {
        std::fclose(side_info);
        std::fclose(mp3);
        return 1;
    }

    // The run's packet errors and warnings on standard error as they happen,
    // then the statistics on standard output, or on standard error when the
    // combined stream itself goes to standard output (/dev/stdout), which
    // they would otherwise end up inside.
    settings.messages = stream_messages(stderr);
    CombineOutcome outcome;
    const zelto_status combined = combine_streams(mp3, side_info, output, settings, outcome);
    std::FILE* statistics = is_open_file(stdout, output_name) ? stderr : stdout;
    print_bitrate_statistics(statistics, outcome.histogram, outcome.version, outcome.frames_written);

    // A full disk shows up in the error indicator or when the last buffer
    // is flushed at close.
    const bool write_failed = std::ferror(output) != 0;
    const bool close_failed = std::fclose(output) != 0;
    std::fclose(side_info);
    std::fclose(mp3);
    // An output that holds only part of the input is not left behind as if
    // it were finished.
    bool failed = true;
    if (write_failed || close_failed) {
        std::fprintf(stderr, "zeltocombine: error writing %s\n", output_name);
    } else if (outcome.frames_written > 0 && outcome.frames_with_packets == 0) {
        // Nothing to combine: a plain MP3 file is not this tool's product.
        std::fprintf(stderr, "zeltocombine: %s holds no side-info packet\n", side_info_name);
    } else if (combined == ZELTO_MP3_NO_LAYER3) {
        std::fprintf(stderr, "zeltocombine: %s holds no Layer III frame\n", mp3_name);
    } else if (combined == ZELTO_MP3_INVALID_FRAME) {
        std::fprintf(
            stderr, "zeltocombine: %s holds bytes that are not a Layer III frame after frame %lu\n",
            mp3_name, outcome.frames_written);
    } else {
        failed = false;
    }
    if (failed) {
        // Only a regular file is taken away: an output such as /dev/full or
        // a pipe is not ours to remove.
        struct stat status;
        if (stat(output_name, &status) == 0 && S_ISREG(status.st_mode)) std::remove(output_name);
        return 1;
    }
    if (std::fflush(stdout) != 0) {
        std::fputs("zeltocombine: error writing the statistics\n", stderr);
        return 1;
    }
    return 0;
}
