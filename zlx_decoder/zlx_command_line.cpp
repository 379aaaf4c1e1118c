#include "zlx_decoder/zlx_command_line.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "sample_file/same_file.h"
#include "zlx_decoder/zlx_pipeline.h"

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
    "--threads n\tDecode on n threads: 1; 2 to run the MPEG decoding beside the rest; 3 (default)\n"
    "\t\tto run the writing beside them too\n"
    "--no-gap-fill\tLeave the gap between the decoded low band and the rebuilt band unfilled\n"
    "--version\tPrint the version and exit\n"
    "-h\tThis help page\n"
    "--\tEnd of options: the names that follow may begin with '-'\n"
    "in.zlx\tInput file name: an MP3 file made by zeltolame; - for standard input\n"
    "out.wav\tOutput file name; - for standard output\n"
    "\n";

ZlxCommand finish(int status) {
    ZlxCommand command;
    command.exit_status = status;
    return command;
}

// "-" is a stream, never a file another name can clash with.
bool same_file(const char* a, const char* b) {
    if (std::strcmp(a, "-") == 0 || std::strcmp(b, "-") == 0) return false;
    return names_same_file(a, b);
}

} // namespace

ZlxCommand parse_zlx_command_line(int argc, const char* const* argv, std::FILE* out,
                                  std::FILE* err) {
    const char* program = argc > 0 ? argv[0] : "zeltodec";
    ZlxCommand command;
    ZlxSettings& s = command.settings;
    int names = 0;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        const bool option = !options_ended && argument[0] == '-' && argument[1] != '\0';
        if (!option) {
            // A name (or "-").
        } else if (std::strcmp(argument, "--") == 0) {
            options_ended = true;
            continue;
        } else if (std::strcmp(argument, "--version") == 0) {
            std::fprintf(out, "zeltodec %s\n", ZELTO_VERSION);
            return finish(0);
        } else if (std::strcmp(argument, "--threads") == 0) {
            if (i + 1 >= argc) {
                std::fprintf(err, "A value must follow option \"%s\"\n", argument);
                return finish(1);
            }
            char* end = nullptr;
            const long threads = std::strtol(argv[++i], &end, 10);
            if (end == argv[i] || *end != '\0' || threads < 1 || threads > 64) {
                std::fprintf(err, "%s: \"%s\" is no thread count (1 or more)\n", program, argv[i]);
                return finish(1);
            }
            s.threads = int(threads);
            continue;
        } else if (std::strcmp(argument, "--no-gap-fill") == 0) {
            s.gap_fill = false;
            continue;
        }
        if (!option) {
            if (names == 0) {
                s.input_name = argument;
            } else if (names == 1) {
                s.output_name = argument;
            } else {
                std::fprintf(err, "%s: File name \"%s\" extraneous\n", program, argument);
                return finish(1);
            }
            ++names;
        } else if (std::strcmp(argument, "-h") == 0) {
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
        } else {
            std::fprintf(err, "%s: Unknown option \"%s\"\n\tTry option \"-h\" for details.\n",
                         program, argument);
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
    ZlxRun run;
    run.input_name = s.input_name;
    run.output_name = s.output_name;
    run.side_info_name = s.side_info_name;
    run.output_type = s.output_type;
    run.threads = s.threads;
    run.gap_fill = s.gap_fill;
    return run_zlx_pipeline(run);
}

int zlx_decoder_main(int argc, const char* const* argv) {
    ZlxCommand command = parse_zlx_command_line(argc, argv, stdout, stderr);
    if (!command.run) return command.exit_status;
    return run_zlx_decode(command.settings);
}
