#include "zlx_decoder/zlx_command_line.h"

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "side_info/decode_file.h"
#include "zlx_decoder/extract_side_info.h"
#include "zlx_decoder/mpeg_to_wav.h"

namespace {

const char* const USAGE_TEXT =
    "zeltodec: plays back a Zelto MP3 file (.zlx) in full band\n"
    "\n"
    "Usage:\n"
    "%s [options] in.zlx out.wav\n"
    "\n"
    "-w\tWrite 16-bit WAV format (default)\n"
    "-l\tWrite 32-bit WAV format\n"
    "-u\tWrite 8-bit u-law WAV format\n"
    "-z file\tAlso keep the extracted side-info stream in file\n"
    "-h\tThis help page\n"
    "in.zlx\tInput file name: an MP3 file made by zeltolame\n"
    "out.wav\tOutput file name\n"
    "\n";

ZlxCommand finish(int status) {
    ZlxCommand command;
    command.exit_status = status;
    return command;
}

bool same_file(const char* a, const char* b) {
    if (std::strcmp(a, b) == 0) return true;
    struct stat sa, sb;
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// The temporary directory of this run, kept in plain buffers so that a
// signal handler or an exit deep in a library can still clear it.
char temporary_dir[4096];
char temporary_low_band[4096];
char temporary_side_info[4096];

void remove_temporaries() {
    if (temporary_dir[0] == '\0') return;
    unlink(temporary_low_band);
    unlink(temporary_side_info);
    rmdir(temporary_dir);
    temporary_dir[0] = '\0';
}

void remove_temporaries_and_reraise(int signal_number) {
    remove_temporaries();
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

// A fresh directory for the decoded low band and the side-info stream;
// everything in it goes when the run ends, however it ends (return, exit,
// or an interrupting signal).
struct TemporaryDirectory {
    const char* low_band = temporary_low_band;
    const char* side_info = temporary_side_info;

    bool create() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                              "/zeltodec.XXXXXX";
        if (pattern.size() + 16 > sizeof temporary_dir || mkdtemp(pattern.data()) == nullptr)
            return false;
        std::snprintf(temporary_low_band, sizeof temporary_low_band, "%s/low.wav", pattern.c_str());
        std::snprintf(temporary_side_info, sizeof temporary_side_info, "%s/side.zt", pattern.c_str());
        std::snprintf(temporary_dir, sizeof temporary_dir, "%s", pattern.c_str());
        std::atexit(remove_temporaries);
        for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
            std::signal(signal_number, remove_temporaries_and_reraise);
        return true;
    }
    ~TemporaryDirectory() { remove_temporaries(); }
};

// Writes the side info of `input` to `side_info_name`; 0, or 1 after a message.
int extract_to_file(const char* input, const char* side_info_name) {
    std::FILE* zt = std::fopen(side_info_name, "wb");
    if (zt == nullptr) {
        std::fprintf(stderr, "Couldn't open \"%s\" for writing\n", side_info_name);
        return 1;
    }
    ExtractStatistics statistics;
    int result = extract_side_info(input, zt, statistics);
    const bool write_failed = std::ferror(zt) != 0;
    if (std::fclose(zt) != 0 || write_failed) {
        std::fprintf(stderr, "Couldn't write \"%s\"\n", side_info_name);
        return 1;
    }
    if (result != 0) return 1;
    if (statistics.lost_blocks == statistics.blocks) {
        std::fprintf(stderr, "\"%s\" carries no Zelto side info\n", input);
        return 1;
    }
    std::fprintf(stderr, "Side info of %ld blocks in %ld frames", statistics.blocks,
                 statistics.frames);
    if (statistics.lost_blocks > 0)
        std::fprintf(stderr, ", %ld of them lost (their high band fades out)",
                     statistics.lost_blocks);
    std::fputc('\n', stderr);
    if (statistics.gaps > 0)
        std::fprintf(stderr, "Warning: skipped %ld bytes that are no frame, in %ld place%s\n",
                     statistics.skipped_bytes, statistics.gaps, statistics.gaps == 1 ? "" : "s");
    return 0;
}

} // namespace

ZlxCommand parse_zlx_command_line(int argc, const char* const* argv, std::FILE* out,
                                  std::FILE* err) {
    const char* program = argc > 0 ? argv[0] : "zeltodec";
    ZlxCommand command;
    ZlxSettings& s = command.settings;
    int names = 0;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (std::strcmp(argument, "-h") == 0) {
            std::fprintf(out, USAGE_TEXT, program);
            return finish(0);
        } else if (std::strcmp(argument, "-w") == 0) {
            s.output_type = WAV_S16;
        } else if (std::strcmp(argument, "-l") == 0) {
            s.output_type = WAV_S32;
        } else if (std::strcmp(argument, "-u") == 0) {
            s.output_type = WAV_ULAW;
        } else if (std::strcmp(argument, "-z") == 0) {
            if (i + 1 >= argc) {
                std::fprintf(err, "A value must follow option \"%s\"\n", argument);
                return finish(1);
            }
            s.side_info_name = argv[++i];
        } else if (argument[0] == '-' && argument[1] != '\0') {
            std::fprintf(err, "%s: Unknown option \"%s\"\n\tTry option \"-h\" for details.\n",
                         program, argument);
            return finish(1);
        } else if (names == 0) {
            s.input_name = argument;
            ++names;
        } else if (names == 1) {
            s.output_name = argument;
            ++names;
        } else {
            std::fprintf(err, "%s: File name \"%s\" extraneous\n", program, argument);
            return finish(1);
        }
    }
    if (s.output_name == nullptr) {
        std::fprintf(err,
                     "%s: You have to define both an input and output name.\n"
                     "\tTry option \"-h\" for details.\n",
                     program);
        return finish(1);
    }
    command.run = true;
    return command;
}

int run_zlx_decode(const ZlxSettings& s) {
    // Refused before anything is truncated: the input would be destroyed.
    if (same_file(s.input_name, s.output_name) ||
        (s.side_info_name != nullptr && (same_file(s.input_name, s.side_info_name) ||
                                         same_file(s.output_name, s.side_info_name)))) {
        std::fprintf(stderr, "Input and output files must differ\n");
        return 1;
    }
    std::FILE* probe = std::fopen(s.input_name, "rb");
    if (probe == nullptr) {
        std::fprintf(stderr, "Couldn't open \"%s\" for reading\n", s.input_name);
        return 1;
    }
    std::fclose(probe);

    TemporaryDirectory temporary;
    if (!temporary.create()) {
        std::fprintf(stderr, "Couldn't create a temporary directory\n");
        return 1;
    }
    const char* side_info =
        s.side_info_name != nullptr ? s.side_info_name : temporary.side_info;
    const bool done =
        extract_to_file(s.input_name, side_info) == 0 &&
        decode_mpeg_to_wav(s.input_name, temporary.low_band) == 0 &&
        decode_file(temporary.low_band, s.output_name, side_info, s.output_type) == 0;
    // A kept side-info stream is only left behind beside a finished output.
    struct stat kept;
    if (!done && s.side_info_name != nullptr && stat(s.side_info_name, &kept) == 0 &&
        S_ISREG(kept.st_mode)) {
        std::remove(s.side_info_name);
    }
    return done ? 0 : 1;
}

int zlx_decoder_main(int argc, const char* const* argv) {
    ZlxCommand command = parse_zlx_command_line(argc, argv, stdout, stderr);
    if (!command.run) return command.exit_status;
    return run_zlx_decode(command.settings);
}
