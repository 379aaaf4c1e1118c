/*
 * Turns the arguments into a settings record, refuses names that clash, and passes the rest to
 * run_zeltodec. The parser pulls one item at a time from scan_next and stops early with an exit
 * status for help, version or an error. The clash check sits in run_zlx_decode, so settings that
 * were only parsed have not been through it.
 */
#include "zlx_decoder/zlx_command_line.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "codec_tool/argument_scan.h"
#include "sample_file/same_file.h"
#include "zlx_decoder/zeltodec_run.h"

#include <zelto/zelto.h>

namespace {

// Used as a printf format with the program name as its one argument, so a literal percent sign
// added here must be doubled.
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

// These ids tie the option table to the switch in the parser. The switch has no default, so an
// option with a table entry but no case would be accepted and do nothing.
enum Option { Version, Threads, NoGapFill, Help, OutputS16, OutputS32, OutputULaw, SideInfoName };

// Any other argument starting with '-' (but "-" alone) is an unknown option
// until "--".
constexpr OptionRule OPTIONS[] = {
    {"--version", Version, false}, {"--threads", Threads, true}, {"--no-gap-fill", NoGapFill, false},
    {"-h", Help, false},           {"-w", OutputS16, false},    {"-l", OutputS32, false},
    {"-u", OutputULaw, false},     {"-z", SideInfoName, true},
};
constexpr ScanRules RULES = {OPTIONS, 2, true};

// Leaves run false, which makes zlx_decoder_main return the status without decoding.
ZlxCommand finish(int status) {
    ZlxCommand command;
    command.exit_status = status;
    return command;
}

// "-" is a stream, never a file another name can clash with.
bool same_file(const char* a, const char* b) {
    // With "-" for both input and output the answer is false, so a run from standard input to
    // standard output is allowed.
    if (std::strcmp(a, "-") == 0 || std::strcmp(b, "-") == 0) return false;
    return names_same_file(a, b);
}

} // namespace

ZlxCommand parse_zlx_command_line(int argc, const char* const* argv, std::FILE* out,
                                  std::FILE* err) {
    ArgumentScan scan{argc, argv, argc > 0 ? argv[0] : "zeltodec", err};
    ZlxCommand command;
    ZlxSettings& s = command.settings;
    for (ScanItem item = scan_next(scan, RULES); item.step != ScanStep::Done;
         item = scan_next(scan, RULES)) {
        if (item.step == ScanStep::Failed) return finish(1);
        if (item.step == ScanStep::Name) {
            (item.name_index == 0 ? s.input_name : s.output_name) = item.text;
            continue;
        }
        switch (item.id) {
        // Takes effect as soon as it is reached: an error met earlier has already returned 1, and
        // this loop asks for no later item.
        case Version:
            std::fprintf(out, "zeltodec %s\n", zelto_version_string());
            return finish(0);
        case Threads: {
            char* end = nullptr;
            const long threads = std::strtol(item.value, &end, 10);
            // An empty value leaves end at its start, "4x" stops at the x, and a number too large
            // for long comes back as LONG_MAX, which the upper bound rejects without a look at
            // errno.
            if (end == item.value || *end != '\0' || threads < 1 || threads > 64) {
                std::fprintf(err, "%s: \"%s\" is no thread count (1 or more)\n", scan.program,
                             item.value);
                return finish(1);
            }
            s.threads = int(threads);
            break;
        }
        case NoGapFill: s.gap_fill = false; break;
        case Help:
            std::fprintf(out, USAGE_TEXT, scan.program);
            return finish(0);
        case OutputS16: s.output_type = WAV_S16; break;
        case OutputS32: s.output_type = WAV_S32; break;
        case OutputULaw: s.output_type = WAV_ULAW; break;
        case SideInfoName: s.side_info_name = item.value; break;
        }
    }
    // Index 0 fills the input name first, so a missing output name covers both no names and just
    // one.
    if (s.output_name == nullptr) {
        report_names_missing(scan);
        return finish(1);
    }
    command.run = true;
    return command;
}

// Both names must be non-null, since same_file hands them to strcmp; only the side-info name may
// be null.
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
    return run_zeltodec(run);
}

int zlx_decoder_main(int argc, const char* const* argv) {
    ZlxCommand command = parse_zlx_command_line(argc, argv, stdout, stderr);
    if (!command.run) return command.exit_status;
    return run_zlx_decode(command.settings);
}
