#include "wrapper/wrapper_pipeline.h"

#include <unistd.h>

#include "wrapper/run_lame.h"
#include "wrapper_test_util.h"

namespace {

using namespace wrapper_test;
using Args = std::vector<std::string>;

// What the stand-in encoder and combiner do and what they were given.
struct FakeStages {
    int low_band_rate = 44100; // negative: the encoder fails
    int side_info_bps = 3600;
    bool write_side_info = true;
    int encode_calls = 0;
    std::string encode_input;
    std::string encode_input_text;
    // No case expects -9 here or in `band`, so a stage that was never called can't pass for one
    // that was; -1 would not do, as it is a real band value.
    int resample_to_32k = -9;
    int band = -9;
    std::string low_band_path;
    std::string side_info_path;
    int combine_calls = 0;
    zelto_status combine_result = ZELTO_OK;
    bool header_frame = false;
    LowBandFacts combined_facts; // what the combiner was handed of the encoder's
    std::string combined_mp3;
    std::string combined_side_info;
};
// The fakes are plain functions without a context parameter, so they share their state through
// this global. It outlives a single test, which is why SetUp and some table loops assign a fresh
// one.
FakeStages fake;

std::string read_stream(std::FILE* f) {
    std::string text;
    // `c` is an int so that a 0xFF byte stays distinct from EOF. Reading starts at the stream's
    // current position, so the expected texts also show that the combiner gets its inputs from
    // their beginning.
    for (int c; (c = std::fgetc(f)) != EOF;)
        text.push_back(static_cast<char>(c));
    return text;
}

int fake_encode(const char* input_name, const char* low_band_path, const char* side_info_path,
                int resample_to_32k, int band, int* side_info_bps, LowBandFacts* facts) {
    ++fake.encode_calls;
    fake.encode_input = input_name;
    // The text is copied now because a decoded input is a temporary file, which is gone once run()
    // returns.
    fake.encode_input_text = read_text(input_name);
    fake.low_band_path = low_band_path;
    fake.side_info_path = side_info_path;
    fake.resample_to_32k = resample_to_32k;
    fake.band = band;
    write_text(low_band_path, "low band\n");
    if (fake.write_side_info) write_text(side_info_path, "side info\n");
    *side_info_bps = fake.side_info_bps;
    // Both facts depend on this call's arguments, so defaults or facts of an earlier run stand
    // out: band 1 gives 1001 frames, and resampling gives a lag of 41.
    facts->frames = 1000 + band;
    facts->lag = 40 + resample_to_32k;
    return fake.low_band_rate;
}

zelto_status fake_combine(std::FILE* mp3, std::FILE* side_info, std::FILE* output,
                          std::FILE* /*statistics*/, bool header_frame, const LowBandFacts& facts) {
    ++fake.combine_calls;
    fake.header_frame = header_frame;
    fake.combined_facts = facts;
    fake.combined_mp3 = read_stream(mp3);
    fake.combined_side_info = read_stream(side_info);
    // Written even when the result is a failure, so that there is partial output which must not
    // end up in an existing file.
    std::fputs("combined\n", output);
    if (fake.combine_result != ZELTO_OK) std::fputs("combiner gives up\n", stderr);
    return fake.combine_result;
}

constexpr PipelineStages FAKE_STAGES = {fake_encode, fake_combine};

// Call this outside any other capture, since googletest allows only one stderr capturer at a time.
std::string banner() {
    ::testing::internal::CaptureStderr();
    print_banner();
    return ::testing::internal::GetCapturedStderr();
}

class Pipeline : public ScratchDir {
  protected:
    void SetUp() override {
        ScratchDir::SetUp();
        fake = FakeStages{};
    }

    // Scans `args` like the program does, then runs the pipeline.
    int run(const Args& args) {
        ::testing::internal::CaptureStderr();
        // Scanning is inside the capture too, so err_ includes its messages. If the scan finds
        // nothing to run, its exit status is the result and no stage is called.
        WrapperCommand command = scan_options(args);
        int status = command.exit_status;
        if (command.run) status = run_pipeline(command.settings, FAKE_STAGES);
        err_ = ::testing::internal::GetCapturedStderr();
        return status;
    }

    std::string err_;
};

// Builds the expected arguments of lame's encode run: the user's kept options first, then the
// fixed ones. TMP is what the expectations write for the run's private directory.
Args encode_run(Args kept, const std::string& abr, const std::string& max,
                const std::string& resample) {
    kept.insert(kept.end(), {"--abr", abr, "-B", max, "--nspsytune", "-vkt", "TMP/zelto.temp.wav",
                             "TMP/zelto.temp.mp3", "--resample", resample});
    return kept;
}

struct ModeCase {
    int average, max;
    PipelineModes expected;
};

// The rows sit on both sides of each threshold. An average of 0 becomes 64, while -5 is kept;
// below 60 resampling is on; the band rises from -1 to 0 at 92, then to 1, 2 and 3 at 110, 130 and
// 150. A maximum counts only from 8 to 128, so 7 and 129 both give 128.
TEST(PipelineModes, FollowFromTheBitRates) {
    const ModeCase cases[] = {
        {0, 0, {64, 128, 0, -1}},     {-5, 0, {-5, 128, 1, -1}},    {56, 0, {56, 128, 1, -1}},
        {59, 0, {59, 128, 1, -1}},    {60, 0, {60, 128, 0, -1}},    {91, 0, {91, 128, 0, -1}},
        {92, 0, {92, 128, 0, 0}},     {109, 0, {109, 128, 0, 0}},   {110, 0, {110, 128, 0, 1}},
        {129, 0, {129, 128, 0, 1}},   {130, 0, {130, 128, 0, 2}},   {149, 0, {149, 128, 0, 2}},
        {150, 0, {150, 128, 0, 3}},   {400, 0, {400, 128, 0, 3}},   {128, 320, {128, 128, 0, 1}},
        {128, 129, {128, 128, 0, 1}}, {128, 128, {128, 128, 0, 1}}, {128, 96, {128, 96, 0, 1}},
        {128, 8, {128, 8, 0, 1}},     {128, 7, {128, 128, 0, 1}},   {128, 4, {128, 128, 0, 1}},
        {128, -3, {128, 128, 0, 1}},
    };
    for (const ModeCase& c : cases) {
        PipelineModes m = derive_modes(c.average, c.max);
        EXPECT_EQ(m.average_bitrate, c.expected.average_bitrate) << c.average << " " << c.max;
        EXPECT_EQ(m.max_bitrate, c.expected.max_bitrate) << c.average << " " << c.max;
        EXPECT_EQ(m.resample_to_32k, c.expected.resample_to_32k) << c.average;
        EXPECT_EQ(m.band, c.expected.band) << c.average;
    }
}

// Only the last ending counts, in either letter case, and it needs something before its dot. So
// "a.mp3.wav", "dir.mp3/x" and a bare ".mp3" are not MPEG audio.
TEST(PipelineInput, MpegAudioIsRecognisedByItsEnding) {
    const std::pair<const char*, bool> cases[] = {
        {"a.mp3", true}, {"TRACK.MP3", true},  {"x.Mp2", true},      {"x.mP1", true},
        {".mp3", false}, {"x.mp4", false},     {"x.mp0", false},     {"x.wav", false},
        {"xmp3", false}, {"a.mp3.wav", false}, {"dir.mp3/x", false},
    };
    for (const auto& [name, mpeg] : cases)
        EXPECT_EQ(is_mpeg_audio_name(name), mpeg) << name;
}

// The rate arrives in hertz and is divided by 1000, so 22050 becomes 22.050000. The whole list is
// compared, so a changed order of options fails here as well.
TEST(PipelineArguments, LowBandRateIsWrittenInKilohertzWithSixDecimals) {
    const std::pair<int, const char*> cases[] = {
        {16000, "16.000000"}, {22050, "22.050000"}, {24000, "24.000000"},
        {32000, "32.000000"}, {44100, "44.100000"}, {48000, "48.000000"},
    };
    for (const auto& [rate, text] : cases)
        EXPECT_EQ(encode_run_arguments({"-q", "2"}, 125, 96, rate, "TMP/zelto.temp.wav",
                                       "TMP/zelto.temp.mp3"),
                  encode_run({"-q", "2"}, "125", "96", text));
}

// One command line, what the encoder reports, and what must follow. `runs` lists the expected lame
// runs in order, with the decode run first if there is one; `encoder_input` is then the decoded
// temporary file.
struct RunCase {
    Args args;
    int side_info_bps;
    int low_band_rate;
    Runs runs;
    std::string encoder_input;
    int resample_to_32k;
    int band;
    std::string output;
};

// Side information comes off the average in whole kilobits: 3600 bps turns 128 into 125, and 1999
// bps turns 56 into 55 because the fraction is dropped. The maximum is not reduced. Without an
// output name the input's ending becomes .zlx, so ".mp3" gives ".zlx".
TEST_F(Pipeline, RunsTheStagesWithTheirExactArguments) {
    const RunCase cases[] = {
        {{"-q", "2", "--abr", "128", "song.mp3"},
         3600,
         44100,
         {{"--decode", "song.mp3", "TMP/zelto.temp.in.wav"},
          encode_run({"-q", "2"}, "125", "128", "44.100000")},
         "TMP/zelto.temp.in.wav",
         0,
         1,
         "song.zlx"},
        {{"in.wav"},
         2500,
         22050,
         {encode_run({}, "62", "128", "22.050000")},
         "in.wav",
         0,
         -1,
         "in.zlx"},
        {{"--abr", "56", "in.wav"},
         1999,
         16000,
         {encode_run({}, "55", "128", "16.000000")},
         "in.wav",
         1,
         -1,
         "in.zlx"},
        {{"--abr", "128", "-B", "96", "in.wav", "o.mp3"},
         3999,
         44100,
         {encode_run({}, "125", "96", "44.100000")},
         "in.wav",
         0,
         1,
         "o.mp3"},
        {{"-B", "320", "--abr", "400", "in.wav"},
         0,
         48000,
         {encode_run({}, "400", "128", "48.000000")},
         "in.wav",
         0,
         3,
         "in.zlx"},
        {{"--mp3input", "-b", "92", "x.wav"},
         3000,
         32000,
         {{"--decode", "x.wav", "TMP/zelto.temp.in.wav"}, encode_run({}, "89", "128", "32.000000")},
         "TMP/zelto.temp.in.wav",
         0,
         0,
         "x.zlx"},
        {{"TRACK.MP3"},
         1000,
         24000,
         {{"--decode", "TRACK.MP3", "TMP/zelto.temp.in.wav"}, encode_run({}, "63", "128", "24.000000")},
         "TMP/zelto.temp.in.wav",
         0,
         -1,
         "TRACK.zlx"},
        {{".mp3"}, 1000, 24000, {encode_run({}, "63", "128", "24.000000")}, ".mp3", 0, -1, ".zlx"},
        // Names and values with spaces, quotes and shell syntax arrive as they were typed.
        {{"--tt", "it's \"it\"; rm -f *", "my 'song'.mp3", "out dir/$(x).zlx"},
         0,
         22050,
         {{"--decode", "my 'song'.mp3", "TMP/zelto.temp.in.wav"},
          encode_run({"--tt", "it's \"it\"; rm -f *"}, "64", "128", "22.050000")},
         "TMP/zelto.temp.in.wav",
         0,
         -1,
         "out dir/$(x).zlx"},
    };
    fs::create_directory("out dir");
    for (const RunCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        // The log collects the lame runs, so without this runs() would also return those of
        // earlier cases.
        fs::remove(log_);
        ::testing::internal::CaptureStderr();
        // This extra scan only finds the input's name. The file must exist before run(), because
        // fake_encode reads it directly when nothing is decoded.
        write_text(*scan_options(c.args).settings.input_name, "input\n");
        ::testing::internal::GetCapturedStderr();
        fake = FakeStages{};
        fake.side_info_bps = c.side_info_bps;
        fake.low_band_rate = c.low_band_rate;

        EXPECT_EQ(run(c.args), 0) << err_;
        EXPECT_EQ(runs(), c.runs);
        EXPECT_EQ(without_private_directory(fake.encode_input), c.encoder_input);
        EXPECT_EQ(without_private_directory(fake.low_band_path), "TMP/zelto.temp.wav");
        EXPECT_EQ(without_private_directory(fake.side_info_path), "TMP/zelto.temp.zt");
        EXPECT_TRUE(fake.header_frame);
        // The combiner gets what this run's encoder learnt of its low band.
        EXPECT_EQ(fake.combined_facts.frames, 1000 + c.band);
        EXPECT_EQ(fake.combined_facts.lag, 40 + c.resample_to_32k);
        EXPECT_EQ(fake.resample_to_32k, c.resample_to_32k);
        EXPECT_EQ(fake.band, c.band);
        // runs[0][1] is the name given to --decode, which the decoded text repeats. This shows
        // that the encoder reads the result of the decode run and not the original input.
        if (c.encoder_input == "TMP/zelto.temp.in.wav") {
            EXPECT_EQ(fake.encode_input_text, "decoded " + c.runs[0][1] + "\n");
        }
        EXPECT_EQ(fake.combined_mp3, "mp3 frames\n");
        EXPECT_EQ(fake.combined_side_info, "side info\n");
        EXPECT_EQ(read_text(c.output), "combined\n");
        EXPECT_EQ(leftover_temporaries(), std::vector<std::string>{});
    }
}

TEST_F(Pipeline, PrintsItsStepsAtItsVerbosity) {
    write_text("a.mp3", "input\n");
    // An MPEG input is used because a plain one would skip the decoding line.
    const std::string steps = "** Decoding input\n** Encoding Zelto data\n** Running lame\n\n"
                              "\n** Combining Zelto data\n";
    const std::pair<Args, std::string> cases[] = {
        {{"a.mp3"}, banner() + steps},
        {{"-S", "a.mp3"}, banner()},
        {{"--silent", "a.mp3"}, ""},
        {{"--quiet", "a.mp3"}, ""},
    };
    for (const auto& [args, err] : cases) {
        EXPECT_EQ(run(args), 0);
        EXPECT_EQ(err_, err) << args[0];
    }
}

struct FailureCase {
    const char* what;
    Args args;
    std::string err;      // at the quiet verbosity
    std::string err_loud; // at verbosity 0, after the banner
    int encode_calls;
    std::size_t lame_runs;
    int combine_calls;
};

// An existing file of the output's name is as it was after every failure.
TEST_F(Pipeline, EveryFailurePathRemovesTheTemporaryFilesAndGivesStatusOne) {
    // The counts show where a run stops: a failed decode leaves 1 lame run and 0 encoder calls. A
    // missing side information file doesn't prevent the attempt to open the output, so when
    // neither opens both messages appear, in that order, and the combiner isn't called.
    const FailureCase cases[] = {
        {"decode run fails",
         {"a.mp3"},
         "** Error running lame --decode!\n",
         "** Decoding input\n** Error running lame --decode!\n",
         0,
         1,
         0},
        {"encoder fails",
         {"a.mp3"},
         "",
         "** Decoding input\n** Encoding Zelto data\n",
         1,
         1,
         0},
        {"encode run fails",
         {"a.mp3"},
         "",
         "** Decoding input\n** Encoding Zelto data\n** Running lame\n\n"
         "\n** Error running lame, bailing out\n",
         1,
         2,
         0},
        {"side info missing",
         {"a.wav"},
         "Error opening temporary files!\n",
         "** Encoding Zelto data\n** Running lame\n\n\n** Combining Zelto data\n"
         "Error opening temporary files!\n",
         1,
         1,
         0},
        {"combiner fails",
         {"a.wav"},
         "combiner gives up\n",
         "** Encoding Zelto data\n** Running lame\n\n\n** Combining Zelto data\n"
         "combiner gives up\n",
         1,
         1,
         1},
        {"output not openable",
         {"a.wav", "no/such/dir/out.zlx"},
         "Error opening the output file!\n",
         "** Encoding Zelto data\n** Running lame\n\n\n** Combining Zelto data\n"
         "Error opening the output file!\n",
         1,
         1,
         0},
        {"nothing opens",
         {"a.wav", "no/such/dir/out.zlx"},
         "Error opening temporary files!\nError opening the output file!\n",
         "** Encoding Zelto data\n** Running lame\n\n\n** Combining Zelto data\n"
         "Error opening temporary files!\nError opening the output file!\n",
         1,
         1,
         0},
        {"output write fails",
         {"a.wav", "/dev/full"},
         "Error writing the output file /dev/full!\n",
         "** Encoding Zelto data\n** Running lame\n\n\n** Combining Zelto data\n"
         "Error writing the output file /dev/full!\n",
         1,
         1,
         1},
    };
    write_text("a.mp3", "input\n");
    write_text("a.wav", "input\n");
    const std::string banner_text = banner();
    for (const FailureCase& c : cases) {
        for (bool quiet : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (quiet ? " (quiet)" : ""));
            fs::remove(log_);
            // This is the default output for a.mp3 and a.wav alike. Writing it again for each run
            // keeps one bad case from spoiling the next.
            write_text("a.zlx", "old output\n");
            fake = FakeStages{};
            const std::string what = c.what;
            if (what == "decode run fails") setenv("FAKE_LAME_DECODE_STATUS", "1", 1);
            if (what == "encoder fails") fake.low_band_rate = -1;
            if (what == "encode run fails") setenv("FAKE_LAME_ENCODE_STATUS", "2", 1);
            if (what == "side info missing" || what == "nothing opens")
                fake.write_side_info = false;
            if (what == "combiner fails") fake.combine_result = ZELTO_MP3_INVALID_FRAME;

            Args args = c.args;
            if (quiet) args.insert(args.begin(), "--quiet");
            EXPECT_EQ(run(args), 1);
            EXPECT_EQ(err_, quiet ? c.err : banner_text + c.err_loud);
            EXPECT_EQ(fake.encode_calls, c.encode_calls);
            EXPECT_EQ(fake.combine_calls, c.combine_calls);
            EXPECT_EQ(runs().size(), c.lame_runs);
            EXPECT_EQ(leftover_temporaries(), std::vector<std::string>{});
            EXPECT_EQ(read_text("a.zlx"), "old output\n");
            EXPECT_EQ(read_text(c.args[0]), "input\n");
            unsetenv("FAKE_LAME_DECODE_STATUS");
            unsetenv("FAKE_LAME_ENCODE_STATUS");
        }
    }
}

// The check goes by file identity as well as by name: other spellings of the path, a hard link and
// a symbolic link are caught. In the last row the file doesn't exist, so equal names must be
// enough. No row silences the banner, yet none is expected, so the check has to come before it.
TEST_F(Pipeline, RefusesAnOutputThatIsTheInputBeforeAnythingRuns) {
    write_text("in.wav", "input\n");
    fs::create_hard_link("in.wav", "linked.wav");
    fs::create_symlink("in.wav", "symlinked.zlx");
    const Args cases[] = {
        {"in.wav", "in.wav"},
        {"in.wav", "./in.wav"},
        {"in.wav", (dir_ / "in.wav").string()},
        {"-S", "linked.wav", "in.wav"},
        {"in.wav", "symlinked.zlx"},
        {"--mp3input", "new.zlx", "new.zlx"},
    };
    for (const Args& args : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        EXPECT_EQ(run(args), 1);
        EXPECT_EQ(err_, "The output file " + args.back() + " is the input file!\n");
        EXPECT_EQ(fake.encode_calls, 0);
        EXPECT_EQ(runs(), Runs{});
        EXPECT_EQ(read_text("in.wav"), "input\n");
        EXPECT_FALSE(fs::exists("new.zlx"));
    }
}

// Files that carry the fixed temporary names of old are the user's own like
// any other: read, written, or left alone.
TEST_F(Pipeline, FilesNamedLikeTemporariesAreOrdinaryFiles) {
    const std::vector<std::string> names = {"zelto.temp.in.wav", "zelto.temp.wav",
                                            "zelto.temp.zt", "zelto.temp.mp3"};
    for (const std::string& name : names) write_text(name, "a user's " + name + "\n");
    // Input and output are named like the low band and side information files, so temporaries
    // placed in the working directory would collide with both. names[2] is left out of the last
    // check because it is the output.
    EXPECT_EQ(run({"--mp3input", "zelto.temp.wav", "zelto.temp.zt"}), 0) << err_;
    EXPECT_EQ(fake.encode_input_text, "decoded zelto.temp.wav\n");
    EXPECT_EQ(read_text("zelto.temp.zt"), "combined\n");
    for (const std::string& name : {names[0], names[1], names[3]})
        EXPECT_EQ(read_text(name), "a user's " + name + "\n");
}

TEST_F(Pipeline, AMissingTemporaryFolderIsNamedBeforeAnythingRuns) {
    write_text("in.wav", "input\n");
    const std::string missing = (dir_ / "missing").string();
    setenv("TMPDIR", missing.c_str(), 1);
    // --silent drops the banner and the steps but not errors, so the message is all of standard
    // error.
    EXPECT_EQ(run({"--silent", "in.wav"}), 1);
    EXPECT_EQ(err_, "Error creating a temporary directory in " + missing +
                        ": No such file or directory\n");
    EXPECT_EQ(fake.encode_calls, 0);
    EXPECT_EQ(runs(), Runs{});
    EXPECT_FALSE(fs::exists("in.zlx"));
}

// An option that takes a value hides the word after it, so both -t words in "--ta -t --tl -t" are
// values and the header frame stays. Only the exact word matches, which rules out -tt and --t.
TEST(PipelineArguments, TheUsersMinusTAloneAsksForNoHeaderFrame) {
    const std::pair<Args, bool> cases[] = {
        {{}, true},
        {{"-t"}, false},
        {{"-q", "2", "-t", "--tt", "x"}, false},
        {{"--tt", "-t"}, true},          // a title
        {{"-t", "--tt"}, false},
        {{"--ta", "-t", "--tl", "-t"}, true},
        {{"-tt"}, true},
        {{"--t"}, true},
    };
    for (const auto& [kept, header] : cases)
        EXPECT_EQ(wants_header_frame(kept), header) << ::testing::PrintToString(kept);
}

TEST_F(Pipeline, TheCombinerIsToldWhetherToWriteAHeaderFrame) {
    write_text("in.wav", "input\n");
    EXPECT_EQ(run({"-t", "in.wav"}), 0) << err_;
    EXPECT_FALSE(fake.header_frame);
    // No bit rate was given, so the average is the default 64 less 3 for the fake's 3600 bps,
    // which gives 61.
    EXPECT_EQ(runs(), (Runs{encode_run({"-t"}, "61", "128", "44.100000")}))
        << "the encode run gets -vkt as always";
}

} // namespace
