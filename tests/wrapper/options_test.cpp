#include "wrapper/wrapper_options.h"

#include <climits>

#include "wrapper/run_lame.h"
#include "wrapper_test_util.h"

namespace {

using namespace wrapper_test;
using Args = std::vector<std::string>;

// Takes the text from print_banner itself, so a change of its wording needs no change in the
// tables here.
std::string banner() {
    ::testing::internal::CaptureStderr();
    print_banner();
    return ::testing::internal::GetCapturedStderr();
}

struct Scanned {
    WrapperCommand command;
    std::string err;
};

// The capture works on the file descriptor, so the text includes what a lame started by the scan
// prints. GoogleTest allows one capture of standard error at a time, so banner must not be called
// within it.
Scanned scan(const Args& args) {
    ::testing::internal::CaptureStderr();
    WrapperCommand command = scan_options(args);
    return {command, ::testing::internal::GetCapturedStderr()};
}

const char* const CBR_WARNING = "Warning: Constant bit rate not supported, using VBR\n";
const char* const SWAP_WARNING = "Warning! Byte swapping not supported.\n";

// One command line that must lead to a run. The rows fill the fields by position, so a new field
// belongs at the end with a default, as lame_program has. The error text is compared whole: an
// empty one means that no warning may appear.
struct RunCase {
    Args args;
    Args kept;
    std::string input;
    std::string output;
    int average_bitrate;
    int max_bitrate;
    int verbosity;
    bool mp3_input;
    std::string err;
    std::string lame_program = "lame";
};

class ScanOptions : public ScratchDir {};

TEST_F(ScanOptions, SortsArgumentsIntoSettingsAndKeptArguments) {
    // Options whose value is passed on without a check. Each is paired below with a value made
    // from its own name, such as "v--tt", so a value that went to the wrong option would show.
    const std::vector<std::string> untested = {"--disptime",
                                               "--comp",
                                               "--athlower",
                                               "--preset",
                                               "-q",
                                               "-V",
                                               "-e",
                                               "--lowpass",
                                               "--lowpass-width",
                                               "--highpass",
                                               "--highpass-width",
                                               "--cwlimit",
                                               "--tt",
                                               "--ta",
                                               "--tl",
                                               "--ty",
                                               "--tc",
                                               "--tn",
                                               "--tg"};
    Args every_untested;
    for (const std::string& option : untested) {
        every_untested.push_back(option);
        every_untested.push_back("v" + option);
    }
    // The input name goes only into this copy; the list without it is what must be kept.
    Args every_untested_args = every_untested;
    every_untested_args.push_back("in.wav");

    // Numbers follow C's prefixes: "0x60" is 96 and "010" is 8. An option that is dropped takes
    // its value with it, else the "44.1" after -s would become the input name. A -q at the very
    // end is kept without a value, while a third file name replaces the second as output. Of -S
    // and --quiet together, the verbosity is that of --quiet, 2.
    const RunCase cases[] = {
        {{"in.wav"}, {}, "in.wav", "in.zlx", 0, 0, 0, false, ""},
        {{"-b", "128", "in.wav"}, {}, "in.wav", "in.zlx", 128, 0, 0, false, CBR_WARNING},
        {{"--abr", "0x60", "-B", "010", "a.wav"}, {}, "a.wav", "a.zlx", 96, 8, 0, false, ""},
        {{"--abr", "fast", "-B", "-7", "a"}, {}, "a", "a.zlx", 0, -7, 0, false, ""},
        // The last bit rate given wins, whichever option gave it.
        {{"--abr", "96", "-b", "64", "a"}, {}, "a", "a.zlx", 64, 0, 0, false, CBR_WARNING},
        {{"in.wav", "-q"}, {"-q"}, "in.wav", "in.zlx", 0, 0, 0, false, ""},
        {{"-m", "m", "in.wav", "out.zlx"}, {"-m", "m"}, "in.wav", "out.zlx", 0, 0, 0, false, ""},
        // A value is never looked at as an option or a file name.
        {{"--tt", "-x", "in.wav"}, {"--tt", "-x"}, "in.wav", "in.zlx", 0, 0, 0, false, ""},
        {{"--tt", "--help", "-m", "--abr", "in.wav"},
         {"--tt", "--help", "-m", "--abr"},
         "in.wav",
         "in.zlx",
         0,
         0,
         0,
         false,
         ""},
        {{"--lamename", "-b", "in.wav"}, {}, "in.wav", "in.zlx", 0, 0, 0, false, "", "-b"},
        {{"--lamename", "/opt/my lame", "x"}, {}, "x", "x.zlx", 0, 0, 0, false, "", "/opt/my lame"},
        // Options the table does not know go on alone; their value is a file name.
        {{"-p", "5", "in.wav"}, {"-p"}, "5", "in.wav", 0, 0, 0, false, ""},
        {{"--abr=128", "-b128", "--ABR", "in"},
         {"--abr=128", "-b128", "--ABR"},
         "in",
         "in.zlx",
         0,
         0,
         0,
         false,
         ""},
        {{"-", "-"}, {}, "-", "-", 0, 0, 0, false, ""},
        {{"-"}, {}, "-", "-", 0, 0, 0, false, ""},
        {{"in.wav", "a.zlx", "b.zlx"}, {}, "in.wav", "b.zlx", 0, 0, 0, false, ""},
        {{"-S", "--quiet", "x"}, {"-S", "--quiet"}, "x", "x.zlx", 0, 0, 2, false, ""},
        {{"--silent", "-S", "x"}, {"--silent", "-S"}, "x", "x.zlx", 0, 0, 1, false, ""},
        {{"-r", "-s", "44.1", "-x", "-a", "--scale", "2", "-v", "-k", "--nspsytune", "x"},
         {},
         "x",
         "x.zlx",
         0,
         0,
         0,
         false,
         SWAP_WARNING},
        {{"--mp1input", "x"}, {}, "x", "x.zlx", 0, 0, 0, true, ""},
        {{"x", "--mp2input"}, {}, "x", "x.zlx", 0, 0, 0, true, ""},
        {{"--mp3input", "x"}, {}, "x", "x.zlx", 0, 0, 0, true, ""},
        {every_untested_args, every_untested, "in.wav", "in.zlx", 0, 0, 0, false, ""},
        {{"my song.wav", "--ta", "O'Neil \"Q\"; ls"},
         {"--ta", "O'Neil \"Q\"; ls"},
         "my song.wav",
         "my song.zlx",
         0,
         0,
         0,
         false,
         ""},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        Scanned s = scan(c.args);
        // The settings are compared only for a command that is to run, so a row that ends the
        // program instead stops the test here.
        ASSERT_TRUE(s.command.run);
        const WrapperSettings& w = s.command.settings;
        EXPECT_EQ(w.kept_arguments, c.kept);
        EXPECT_EQ(w.input_name.value_or("<none>"), c.input);
        EXPECT_EQ(w.output_name.value_or("<none>"), c.output);
        EXPECT_EQ(w.average_bitrate, c.average_bitrate);
        EXPECT_EQ(w.max_bitrate, c.max_bitrate);
        EXPECT_EQ(w.verbosity, c.verbosity);
        EXPECT_EQ(w.mp3_input, c.mp3_input);
        EXPECT_EQ(w.lame_program, c.lame_program);
        EXPECT_EQ(s.err, c.err);
    }
    // The log was not cleared between rows, so this one check covers them all: a scan that leads
    // to a run starts no lame itself.
    EXPECT_EQ(runs(), Runs{});
}

// One command line that must end the program. In the runs, {} means that lame was not started and
// {{}} that it was started once without arguments.
struct EndCase {
    Args args;
    int status;
    std::string err; // "%B" stands for the banner, "%U" for the stand-in's line of a run
    Runs runs;
};

// Each search starts again at the front of the text, so a replacement must not contain its own
// placeholder, or the loop would not end.
std::string expand(std::string text, const std::string& banner_text, std::size_t run_args) {
    const std::string run_line = "fake lame run with " + std::to_string(run_args) + " arguments\n";
    for (std::size_t at; (at = text.find("%B")) != std::string::npos;)
        text.replace(at, 2, banner_text);
    for (std::size_t at; (at = text.find("%U")) != std::string::npos;)
        text.replace(at, 2, run_line);
    return text;
}

TEST_F(ScanOptions, RefusedHelpAndUsageEndTheProgramWithTheirStatus) {
    setenv("FAKE_LAME_STATUS", "7", 1);
    // In the second row the 2 belongs to -q, so there is still no input name. With --ogginput
    // before --help the refusal comes first and lame is not started. Both --quiet and --silent
    // leave the banner in place.
    const EndCase cases[] = {
        // No input name: the usage run's own status.
        {{}, 7, "%B%U", {{}}},
        {{"-q", "2", "-S"}, 7, "%B%U", {{}}},
        // A tested value missing: the usage run, then status 1.
        {{"--abr"}, 1, "%B%U", {{}}},
        {{"in.wav", "-b"}, 1, "%B%U", {{}}},
        {{"in.wav", "-B"}, 1, "%B%U", {{}}},
        {{"in.wav", "-s"}, 1, "%B%U", {{}}},
        {{"in.wav", "-m"}, 1, "%B%U", {{}}},
        {{"in.wav", "--scale"}, 1, "%B%U", {{}}},
        {{"--quiet", "in.wav", "--lamename"}, 1, "%B%U", {{}}},
        // Refused options stop the scan at once; earlier warnings are out already.
        {{"-x", "--resample", "32", "in.wav"},
         1,
         std::string(SWAP_WARNING) + "Resampling not supported.\n",
         {}},
        {{"--ogginput", "--help"}, 1, "Ogg Vorbis input not supported.\n", {}},
        {{"in.wav", "--ogg"}, 1, "OGG Vorbis output not supported.\n", {}},
        {{"in.wav", "--decode"}, 1, "Decoding not supported.\n", {}},
        // Help rows: the banner whatever the verbosity, except for the genre list.
        {{"--help", "--resample"}, 7, "%B%U", {{"--help"}}},
        {{"--silent", "--longhelp"}, 7, "%B%U", {{"--longhelp"}}},
        {{"-b", "64", "--genre-list", "in.wav"},
         7,
         std::string(CBR_WARNING) + "%U",
         {{"--genre-list"}}},
    };
    // Taken before the loop, since scan makes a capture of its own.
    const std::string banner_text = banner();
    for (const EndCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        // Without this, runs() would still return the runs of earlier rows. Removing a log that
        // does not exist is no error, which matters after rows that start no lame.
        fs::remove(log_);
        Scanned s = scan(c.args);
        EXPECT_FALSE(s.command.run);
        EXPECT_EQ(s.command.exit_status, c.status);
        // The 0 for rows without a run is never printed, as their texts have no "%U".
        EXPECT_EQ(s.err, expand(c.err, banner_text, c.runs.empty() ? 0 : c.runs[0].size()));
        EXPECT_EQ(runs(), c.runs);
    }
}

TEST_F(ScanOptions, UsageAndHelpRunTheProgramNamedSoFar) {
    write_text("bin/other-lame", read_text(fake_lame_));
    // Only the script's text was copied, so the copy has to be made executable.
    fs::permissions("bin/other-lame", fs::perms::owner_all);
    setenv("FAKE_LAME_STATUS", "5", 1);

    // The --lamename comes first because --help acts as soon as the scan reaches it.
    EXPECT_EQ(scan({"--lamename", "other-lame", "--help"}).command.exit_status, 5);
    EXPECT_EQ(scan({"--lamename", "other-lame"}).command.exit_status, 5);
    // Both scans are in the log, in order: help passes its option on, the usage run passes
    // nothing.
    EXPECT_EQ(runs(), (Runs{{"--help"}, {}}));
    // A help run of a program that does not exist fails, and says so by its status.
    EXPECT_NE(scan({"--lamename", "zelto-no-such-lame", "--genre-list"}).command.exit_status, 0);
}

TEST(OptionInteger, ReadsWithAutomaticBase) {
    // Reading stops at the first character that does not fit the base: "08" is octal, so the 8
    // ends it and leaves 0. Text without digits also gives 0 and cannot be told from a real zero.
    // The two long numbers fit a 64-bit long, so the limit must be applied for int itself.
    const std::pair<const char*, int> cases[] = {
        {"128", 128},
        {"0x60", 96},
        {"0X1f", 31},
        {"010", 8},
        {"08", 0},
        {"  42", 42},
        {"\t-12abc", -12},
        {"+96", 96},
        {"", 0},
        {"abc", 0},
        {"0x", 0},
        {"-0x10", -16},
        {"12.5", 12},
        {"99999999999999", INT_MAX},
        {"-99999999999999", INT_MIN},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(parse_option_integer(text), value) << text;
}

TEST(DeriveOutputName, CutsAtTheLastDotAnywhereInTheName) {
    // The last dot counts even in a directory name: "old.dir/song" is cut after "old" and becomes
    // "old.zlx". A name without a dot just gets the ending added.
    const std::pair<std::string, std::string> cases[] = {
        {"song.wav", "song.zlx"},    {"song", "song.zlx"}, {"a.b.c", "a.b.zlx"},
        {"old.dir/song", "old.zlx"}, {".wav", ".zlx"},     {"TRACK.MP3", "TRACK.zlx"},
        {"dir/x.mp3", "dir/x.zlx"},  {"", ".zlx"},         {"song.", "song.zlx"},
        {"-", "-"}, // standard input, so standard output
    };
    for (const auto& [input, output] : cases)
        EXPECT_EQ(derive_output_name(input), output) << input;

    // Long names must come through whole: 400 characters and the ending make 404.
    const std::string base(400, 'n');
    EXPECT_EQ(derive_output_name(base + ".wav"), base + ".zlx");
    EXPECT_EQ(derive_output_name(base), base + ".zlx");
}

} // namespace
