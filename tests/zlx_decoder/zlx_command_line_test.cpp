// The command line of zeltodec: options, names and usage errors.
#include "zlx_decoder/zlx_command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/common/command_line_scan.h"

namespace {

using Scan = command_line_test::Scan<ZlxCommand>;

// The program name goes in separately, so args holds just what follows it on the command line.
Scan scan(std::vector<const char*> args) {
    return command_line_test::scan_with(parse_zlx_command_line, "zeltodec", std::move(args));
}

// Expected for no name and for a single name alike. The comparison is exact, so the tab and both
// newlines count.
const std::string NAMES_MISSING = "zeltodec: You have to define both an input and output name.\n"
                                  "\tTry option \"-h\" for details.\n";

TEST(ZlxCommandLine, UsageErrors) {
    struct Case {
        std::vector<const char*> args;
        std::string err;
    };
    // A missing option value is reported even when both names are there ("a", "b", "-z") or none
    // is ("--threads" alone). "2x" must be refused whole, not read as 2, and after "--" the "-l"
    // counts as a third name.
    const Case cases[] = {
        {{}, NAMES_MISSING},
        {{"in.zlx"}, NAMES_MISSING},
        {{"a", "b", "c"}, "zeltodec: File name \"c\" extraneous\n"},
        {{"a", "b", "-z"}, "A value must follow option \"-z\"\n"},
        {{"-x", "a", "b"}, "zeltodec: Unknown option \"-x\"\n\tTry option \"-h\" for details.\n"},
        {{"--threads"}, "A value must follow option \"--threads\"\n"},
        {{"--threads", "0", "a", "b"}, "zeltodec: \"0\" is no thread count (1 or more)\n"},
        {{"--threads", "2x", "a", "b"}, "zeltodec: \"2x\" is no thread count (1 or more)\n"},
        {{"--", "a", "b", "-l"}, "zeltodec: File name \"-l\" extraneous\n"},
    };
    // A refused command line must not run, must give status 1 and must keep standard output empty,
    // as that stream can carry the decoded sound.
    for (const Case& c : cases) {
        const Scan s = scan(c.args);
        EXPECT_FALSE(s.command.run);
        EXPECT_EQ(s.command.exit_status, 1);
        EXPECT_EQ(s.err, c.err);
        EXPECT_EQ(s.out, "");
    }
}

TEST(ZlxCommandLine, OptionsAndNames) {
    struct Case {
        std::vector<const char*> args;
        SampleFileType type;
        const char* side_info;
    };
    // Options may stand before, between or after the names, and the last output type wins: -u
    // followed by -w gives WAV_S16.
    const Case cases[] = {
        {{"in.zlx", "out.wav"}, WAV_S16, nullptr},
        {{"-l", "in.zlx", "out.wav"}, WAV_S32, nullptr},
        {{"-u", "in.zlx", "-w", "out.wav"}, WAV_S16, nullptr},
        {{"in.zlx", "out.wav", "-u", "-z", "-h"}, WAV_ULAW, "-h"}, // -z takes the next argument
        {{"-", "out.wav"}, WAV_S16, nullptr},                        // a lone - is a name
    };
    for (const Case& c : cases) {
        const Scan s = scan(c.args);
        ASSERT_TRUE(s.command.run) << s.err;
        EXPECT_EQ(s.command.settings.output_type, c.type);
        EXPECT_STREQ(s.command.settings.output_name, "out.wav");
        // A null side_info means that no -z was given, and the setting must then stay null rather
        // than become an empty name.
        if (c.side_info == nullptr) {
            EXPECT_EQ(s.command.settings.side_info_name, nullptr);
        } else {
            EXPECT_STREQ(s.command.settings.side_info_name, c.side_info);
        }
    }
}

TEST(ZlxCommandLine, NamesAfterTheEndOfOptionsAndThreads) {
    // The -l before "--" still takes effect, while "-in.zlx" after it is a name despite its dash.
    const Scan ended = scan({"-l", "--", "-in.zlx", "-"});
    ASSERT_TRUE(ended.command.run) << ended.err;
    EXPECT_EQ(ended.command.settings.output_type, WAV_S32);
    EXPECT_STREQ(ended.command.settings.input_name, "-in.zlx");
    EXPECT_STREQ(ended.command.settings.output_name, "-");
    // Neither setting was given here, so these are the defaults: three threads, with gap filling
    // on.
    EXPECT_EQ(ended.command.settings.threads, 3);
    EXPECT_TRUE(ended.command.settings.gap_fill);

    // A lone "-" is accepted for input and output together.
    const Scan one = scan({"--threads", "1", "--no-gap-fill", "-", "-"});
    ASSERT_TRUE(one.command.run) << one.err;
    EXPECT_EQ(one.command.settings.threads, 1);
    EXPECT_FALSE(one.command.settings.gap_fill);
}

TEST(ZlxCommandLine, VersionPrintsAndEndsWithZero) {
    // One name alone would be a usage error, but --version takes precedence and ends with status
    // 0.
    const Scan s = scan({"--version", "in.zlx"});
    EXPECT_FALSE(s.command.run);
    EXPECT_EQ(s.command.exit_status, 0);
    // Searching backwards from position 0 can match only at the start, so the text after the name
    // is left open.
    EXPECT_EQ(s.out.rfind("zeltodec ", 0), 0u);
    EXPECT_EQ(s.err, "");
}

TEST(ZlxCommandLine, HelpPrintsUsageAndEndsWithZero) {
    // Both names are present, yet -h between them still keeps the command from running.
    const Scan s = scan({"in.zlx", "-h", "out.wav"});
    EXPECT_FALSE(s.command.run);
    EXPECT_EQ(s.command.exit_status, 0);
    EXPECT_EQ(s.err, "");
    EXPECT_NE(s.out.find("zeltodec [options] in.zlx out.wav\n"), std::string::npos);
    EXPECT_NE(s.out.find("-z file\t"), std::string::npos);
}

} // namespace
