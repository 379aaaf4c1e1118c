/*
 * Runs the codec's command-line parser on lists of arguments and checks what it returns and
 * prints. Each list goes through scan, which yields the parsed command and the text written to the
 * output and error streams. The tests cover the three ways a parse can end: a usage error with
 * status 1 and a message on the error stream, the help text on the output stream with status 0, or
 * a command to run with its settings filled in. Errors and settings are driven by tables, one
 * fresh parse per row, so rows do not affect each other.
 */
#include "codec_tool/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/common/command_line_scan.h"

namespace {

using Scan = command_line_test::Scan<CodecCommand>;

Scan scan(std::vector<const char*> args) {
    return command_line_test::scan_with(parse_codec_command_line, "zeltocodec", std::move(args));
}

// Expected for no name and for a single name alike; options such as -d and -e do not count as
// names.
const std::string NAMES_MISSING = "zeltocodec: You have to define both an input and output name.\n"
                                  "\tTry option \"-h\" for details.\n";

struct ErrorCase {
    std::vector<const char*> args;
    int status;
    std::string err;
};

TEST(CodecCommandLine, UsageErrorsEndWithStatusOneAndTheirMessage) {
    // Up to three names are accepted, so the fourth is the one reported, even when a fifth
    // follows. Messages are compared whole, and the one for a missing -b value carries no program
    // name.
    const ErrorCase cases[] = {
        {{}, 1, NAMES_MISSING},
        {{"in.wav"}, 1, NAMES_MISSING},
        {{"-d", "-e", "in.wav"}, 1, NAMES_MISSING},
        {{"a", "b", "c", "d"}, 1, "zeltocodec: File name \"d\" extraneous\n"},
        {{"a", "b", "c", "d", "e"}, 1, "zeltocodec: File name \"d\" extraneous\n"},
        {{"in", "out", "-b"}, 1, "A value must follow option \"-b\"\n"},
        // The extraneous name stops the scan before a later -h is seen.
        {{"a", "b", "c", "d", "-h"}, 1, "zeltocodec: File name \"d\" extraneous\n"},
    };
    for (const ErrorCase& c : cases) {
        Scan s = scan(c.args);
        EXPECT_FALSE(s.command.run);
        EXPECT_EQ(s.command.exit_status, c.status);
        EXPECT_EQ(s.err, c.err);
        EXPECT_EQ(s.out, "");
    }
}

TEST(CodecCommandLine, HelpPrintsTheUsageTextAndEndsWithZero) {
    // The second list shows that names and options ahead of -h do not keep the help from being
    // printed.
    for (auto args : {std::vector<const char*>{"-h"}, {"in", "out", "-d", "-h", "x"}}) {
        Scan s = scan(args);
        EXPECT_FALSE(s.command.run);
        EXPECT_EQ(s.command.exit_status, 0);
        EXPECT_EQ(s.err, "");
        const std::string body =
            "\n"
            "Usage:\n"
            "zeltocodec [options] iName oName [ztName]\n"
            "\n"
            "-e\tEncode a PCM to Zelto+PCM files\n"
            "-d\tDecode Zelto+PCM files to PCM\n"
            "-r\tResample source data to 32 kHz\n"
            "-R\tDon't resample source data to 32 kHz (default)\n"
            "-u\tWrite 8-bit ULAW AU format (NOT recommended)\n"
            "-w\tWrite 16-bit WAV format (default)\n"
            "-l\tWrite 32-bit WAV format\n"
            "-b band\tLow band for full-rate encoding (-1=half, 0..7=full)\n"
            "-h\tThis help page\n"
            "iName\tInput file name\n"
            "oName\tOutput file name\n"
            "ztName\tZelto file name. If omitted, standard output/input is\n"
            "\tused for encoding/decoding respectively.\n"
            "\n";
        // The sizes are unsigned, so without this stop an output shorter than the body would wrap
        // the subtraction below.
        ASSERT_GT(s.out.size(), body.size());
        const std::string banner = s.out.substr(0, s.out.size() - body.size());
        EXPECT_EQ(s.out.substr(banner.size()), body);
        // The banner's wording is left open; its first newline has to be its last character.
        EXPECT_EQ(banner.find('\n'), banner.size() - 1) << "the banner is one line";
    }
}

struct RunCase {
    std::vector<const char*> args;
    CodecSettings expected;
};

TEST(CodecCommandLine, OptionsAndNamesFillTheSettings) {
    auto settings = [](SampleFileType type, bool decode, int resample, int band, const char* i,
                       const char* o, const char* z) {
        CodecSettings s;
        s.output_type = type;
        s.decode = decode;
        s.resample_mode = resample;
        s.first_band = band;
        s.iName = i;
        s.oName = o;
        s.ztName = z;
        return s;
    };
    // The later of two opposing options wins, as in -d -e against -e -d. The argument after -b is
    // taken as its value whatever it looks like, even -d or -h, and is read as a leading number: x
    // gives 0, " +3z" gives 3, and 9 passes without a range check. Arguments that match no option
    // exactly, such as -x, -b5 or a lone dash, become names. The resample mode is 0 when not asked
    // for, 1 for -r and 2 for -R.
    const RunCase cases[] = {
        {{"in", "out"}, settings(WAV_S16, false, 0, -1, "in", "out", nullptr)},
        {{"-d", "-e", "in", "out"}, settings(WAV_S16, false, 0, -1, "in", "out", nullptr)},
        {{"-e", "-d", "in", "out"}, settings(WAV_S16, true, 0, -1, "in", "out", nullptr)},
        {{"-x", "in", "out"}, settings(WAV_S16, false, 0, -1, "-x", "in", "out")},
        {{"-", "out", "-"}, settings(WAV_S16, false, 0, -1, "-", "out", "-")},
        {{"-b", "x", "in", "out"}, settings(WAV_S16, false, 0, 0, "in", "out", nullptr)},
        {{"-b", "-1", "in", "out"}, settings(WAV_S16, false, 0, -1, "in", "out", nullptr)},
        {{"-b", " +3z", "in", "out"}, settings(WAV_S16, false, 0, 3, "in", "out", nullptr)},
        {{"-b", "-d", "in", "out"}, settings(WAV_S16, false, 0, 0, "in", "out", nullptr)},
        {{"-b", "-h", "in", "out"}, settings(WAV_S16, false, 0, 0, "in", "out", nullptr)},
        {{"-b", "9", "in", "out"}, settings(WAV_S16, false, 0, 9, "in", "out", nullptr)},
        {{"-l", "in", "out"}, settings(WAV_S32, false, 0, -1, "in", "out", nullptr)},
        {{"-u", "in", "out"}, settings(WAV_ULAW, false, 0, -1, "in", "out", nullptr)},
        {{"-u", "-w", "in", "out"}, settings(WAV_S16, false, 0, -1, "in", "out", nullptr)},
        {{"-r", "in", "out", "z"}, settings(WAV_S16, false, 1, -1, "in", "out", "z")},
        {{"-r", "-R", "in", "out"}, settings(WAV_S16, false, 2, -1, "in", "out", nullptr)},
        {{"-b5", "-dd", "-L"}, settings(WAV_S16, false, 0, -1, "-b5", "-dd", "-L")},
    };
    for (const RunCase& c : cases) {
        Scan s = scan(c.args);
        // The settings are worth comparing only for a command that is to run, so the test stops
        // here otherwise.
        ASSERT_TRUE(s.command.run) << c.args.size();
        EXPECT_EQ(s.err, "");
        const CodecSettings& got = s.command.settings;
        const CodecSettings& want = c.expected;
        EXPECT_EQ(got.output_type, want.output_type);
        EXPECT_EQ(got.decode, want.decode);
        EXPECT_EQ(got.resample_mode, want.resample_mode);
        EXPECT_EQ(got.first_band, want.first_band);
        EXPECT_STREQ(got.iName, want.iName);
        EXPECT_STREQ(got.oName, want.oName);
        // EXPECT_STREQ compares the text, and a null expectation matches only a null name, not an
        // empty one.
        EXPECT_STREQ(got.ztName, want.ztName);
    }
}

} // namespace
