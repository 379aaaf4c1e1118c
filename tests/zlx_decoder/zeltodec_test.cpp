// zeltodec as a program, on files zeltolame made with the real lame: the
// side info it takes out of the frames is what the encoder wrote, the output
// is full band, and nothing is left behind on any path.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sample_file/sample_file.h"
#include "tests/common/side_info_packets.h"
#include "zlx_decoder/frame_sync.h"
#include "zlx_decoder/zlx_pipeline.h"

namespace {

namespace fs = std::filesystem;

const std::string BIN = ZELTO_BINARY_DIR;
const std::string ZELTOLAME = BIN + "/wrapper/zeltolame";
const std::string ZELTOCODEC = BIN + "/codec_tool/zeltocodec";
const std::string ZELTODEC = BIN + "/zlx_decoder/zeltodec";
const std::string ZELTOCOMBINE = BIN + "/mp3_combiner/zeltocombine";
const std::string EXAMPLE = std::string(ZELTO_TEST_DATA_DIR) + "/../../examples/example.wav";

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct WavShape {
    int rate = 0, channels = 0, length = 0;
};

WavShape shape_of(const fs::path& path) {
    SampleReader reader;
    WavShape shape;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return shape;
    if (const SampleInfo* info =
            sample_reader_open(reader, f) == ZELTO_OK ? &reader.info : nullptr) {
        shape = {info->rate, info->channels, 0};
        int16_t frame[2];
        while (sample_read_16(reader, frame, info->channels) == info->channels)
            ++shape.length;
    }
    std::fclose(f);
    return shape;
}

// The samples of a sample file, mixed to one channel.
std::vector<double> mono_of(const fs::path& path, int* rate = nullptr) {
    SampleReader reader;
    std::vector<double> mono;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return mono;
    if (const SampleInfo* info =
            sample_reader_open(reader, f) == ZELTO_OK ? &reader.info : nullptr) {
        if (rate != nullptr) *rate = info->rate;
        const int channels = info->channels;
        int16_t frame[2];
        while (channels <= 2 && sample_read_16(reader, frame, channels) == channels)
            mono.push_back(channels == 1 ? frame[0] : (frame[0] + frame[1]) / 2.0);
    }
    std::fclose(f);
    return mono;
}

// The lag (output frames late) of `out` against `original` at which the two
// correlate best, within +-max_lag.
int best_lag(const std::vector<double>& original, const std::vector<double>& out, int max_lag) {
    double best = -2.0;
    int best_at = 0;
    const long n = long(std::min(original.size(), out.size()));
    for (int lag = -max_lag; lag <= max_lag; ++lag) {
        double xy = 0, xx = 0, yy = 0;
        for (long i = max_lag; i + max_lag < n; ++i) {
            const double x = original[std::size_t(i)], y = out[std::size_t(i + lag)];
            xy += x * y;
            xx += x * x;
            yy += y * y;
        }
        const double r = xy / std::sqrt(xx * yy + 1e-9);
        if (r > best) {
            best = r;
            best_at = lag;
        }
    }
    return best_at;
}

double rms(const std::vector<double>& x, std::size_t from, std::size_t to) {
    double e = 0;
    for (std::size_t i = from; i < to && i < x.size(); ++i) e += x[i] * x[i];
    return std::sqrt(e / double(to - from));
}

class Zeltodec : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::system("command -v lame >/dev/null 2>&1") != 0) GTEST_SKIP() << "no lame";
        dir_ = fs::path(BIN) / "zeltodec_test" /
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "tmp");
    }
    // Runs a command in the scratch directory with TMPDIR inside it; stderr
    // goes to err.txt.
    int run(const std::string& command) {
        const std::string line = "cd '" + dir_.string() + "' && TMPDIR='" + (dir_ / "tmp").string() +
                                 "' " + command + " >out.txt 2>err.txt";
        const int status = std::system(line.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string err() { return slurp(dir_ / "err.txt"); }
    bool temporary_dir_empty() { return fs::is_empty(dir_ / "tmp"); }
    fs::path dir_;
};

TEST_F(Zeltodec, ExtractsTheEncodersSideInfoAndRebuildsTheFullBand) {
    struct Case {
        const char* abr;
        const char* mode; // the encoder mode zeltolame picks for that rate
        int out_rate;
    };
    // MPEG-2 frames at 16 and 22.05 kHz, MPEG-1 frames at 44.1 kHz.
    for (const Case c : {Case{"48", "-r -b -1", 32000}, Case{"64", "-b -1", 44100},
                         Case{"96", "-b 0", 44100}, Case{"128", "-b 1", 44100}}) {
        SCOPED_TRACE(std::string("--abr ") + c.abr);
        ASSERT_EQ(run(ZELTOLAME + " --quiet --abr " + c.abr + " '" + EXAMPLE + "' in.zlx"), 0)
            << err();
        ASSERT_EQ(run(ZELTOCODEC + " -e " + c.mode + " '" + EXAMPLE + "' low.wav ref.zt"), 0);
        ASSERT_EQ(run(ZELTODEC + " -z got.zt in.zlx out.wav"), 0) << err();
        EXPECT_EQ(err().find("lost"), std::string::npos) << err();
        EXPECT_EQ(err().find("Cannot read auxilliary data"), std::string::npos);

        // The frames after the side info carry fill only, and their blocks are
        // no part of the kept stream: the extracted stream is a prefix of the encoder's.
        const std::string got = slurp(dir_ / "got.zt");
        const std::string ref = slurp(dir_ / "ref.zt");
        ASSERT_GT(got.size(), ref.size() * 9 / 10);
        EXPECT_EQ(got, ref.substr(0, got.size()));

        const WavShape out = shape_of(dir_ / "out.wav");
        EXPECT_EQ(out.rate, c.out_rate);
        EXPECT_EQ(out.channels, 2);
        EXPECT_GT(out.length, c.out_rate * 39 / 10);
        EXPECT_TRUE(temporary_dir_empty());
    }
}

TEST_F(Zeltodec, AnOddNumberOfBlocksEndsWithoutALostOne) {
    // 170000 frames make an odd number of blocks: the last frame holds one
    // packet and fill.
    ASSERT_EQ(run("sox '" + EXAMPLE + "' odd.wav trim 0 170000s"), 0) << err();
    ASSERT_EQ(run(ZELTOLAME + " --quiet --abr 96 odd.wav odd.zlx"), 0) << err();
    ASSERT_EQ(run(ZELTOCODEC + " -e -b 0 odd.wav low.wav ref.zt"), 0);
    ASSERT_EQ(run(ZELTODEC + " -z got.zt odd.zlx out.wav"), 0) << err();
    EXPECT_EQ(err().find("lost"), std::string::npos) << err();
    const std::string got = slurp(dir_ / "got.zt");
    EXPECT_EQ(got, slurp(dir_ / "ref.zt").substr(0, got.size()));
}

TEST_F(Zeltodec, PipesAndNamesAsDecodersTakeThem) {
    ASSERT_EQ(run(ZELTOLAME + " --quiet --abr 64 '" + EXAMPLE + "' in.zlx"), 0) << err();
    // No temporary file of any kind: a $TMPDIR that cannot be written changes nothing.
    ASSERT_EQ(run("TMPDIR=/nonexistent/tmp " + ZELTODEC + " in.zlx named.wav"), 0) << err();
    ASSERT_EQ(run("cat in.zlx | TMPDIR=/nonexistent/tmp " + ZELTODEC +
                  " - - | sox -t wav - piped.wav"),
              0)
        << err();
    // The same samples; the piped header says its sizes are unknown.
    ASSERT_EQ(run("sox named.wav named.raw && sox piped.wav piped.raw"), 0) << err();
    EXPECT_EQ(slurp(dir_ / "named.raw"), slurp(dir_ / "piped.raw"));
    EXPECT_GT(slurp(dir_ / "named.raw").size(), 100000u);
    ASSERT_EQ(run(ZELTODEC + " in.zlx - >raw_pipe.wav; true"), 0);
    ASSERT_EQ(run("cat in.zlx | " + ZELTODEC + " - - | cat >pipe.wav; true"), 0);
    const std::string header = slurp(dir_ / "pipe.wav").substr(0, 44);
    EXPECT_EQ(header.substr(4, 4), std::string(4, '\xFF'));
    EXPECT_EQ(header.substr(40, 4), std::string(4, '\xFF'));
    // Standard output onto a file is finished as a file is.
    EXPECT_EQ(slurp(dir_ / "raw_pipe.wav"), slurp(dir_ / "named.wav"));
    // A named pipe as the output is written as a pipe.
    ASSERT_EQ(run("true; mkfifo fifo && { cat fifo >from_fifo.wav & pid=$!; " + ZELTODEC +
                  " in.zlx fifo && wait $pid && sox from_fifo.wav fifo.raw; }"),
              0)
        << err();
    EXPECT_EQ(slurp(dir_ / "fifo.raw"), slurp(dir_ / "named.raw"));

    // One thread, or two, gives the very same bytes.
    for (const char* threads : {"1", "2"}) {
        ASSERT_EQ(run(ZELTODEC + " --threads " + threads + " in.zlx one.wav"), 0) << err();
        EXPECT_EQ(slurp(dir_ / "one.wav"), slurp(dir_ / "named.wav")) << threads;
    }

    // "--" ends the options.
    ASSERT_EQ(run("cp in.zlx ./-in.zlx && " + ZELTODEC + " -- -in.zlx -out.wav"), 0) << err();
    EXPECT_EQ(slurp(dir_ / "-out.wav"), slurp(dir_ / "named.wav"));
    ASSERT_EQ(run(ZELTODEC + " --version"), 0);
    EXPECT_EQ(slurp(dir_ / "out.txt").rfind("zeltodec ", 0), 0u);

    // A reader that goes away ends the run quietly with status 1.
    ASSERT_EQ(run("sox '" + EXAMPLE + "' long.wav repeat 5 && " + ZELTOLAME +
                  " --quiet long.wav long.zlx"),
              0);
    run("true; (" + ZELTODEC + " long.zlx - 2>pipe_err.txt; echo $? >status.txt) | head -c 1000 >/dev/null");
    EXPECT_EQ(slurp(dir_ / "status.txt"), "1\n");
    EXPECT_EQ(slurp(dir_ / "pipe_err.txt"), "");
}

TEST_F(Zeltodec, TheOutputStartsWithTheOriginalsFirstFrame) {
    // Cut in the middle of the music; each rate and channel count through
    // the encoder mode zeltolame picks for the bit rate.
    struct Case {
        int rate, channels;
        const char* abr;
    };
    for (const Case c : {Case{44100, 2, "64"}, Case{44100, 1, "96"}, Case{48000, 2, "128"},
                         Case{32000, 2, "48"}, Case{32000, 1, "64"}}) {
        const std::string what = std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) +
                                 " channels, --abr " + c.abr;
        SCOPED_TRACE(what);
        ASSERT_EQ(run("sox '" + EXAMPLE + "' -r " + std::to_string(c.rate) + " -c " +
                      std::to_string(c.channels) + " in.wav trim 0.3 2.9"),
                  0)
            << err();
        ASSERT_EQ(run(ZELTOLAME + " --quiet --abr " + c.abr + " in.wav in.zlx"), 0) << err();
        ASSERT_EQ(run(ZELTODEC + " in.zlx out.wav"), 0) << err();
        int rate = 0;
        const std::vector<double> original = mono_of(dir_ / "in.wav");
        const std::vector<double> out = mono_of(dir_ / "out.wav", &rate);
        EXPECT_EQ(rate, c.rate);
        EXPECT_LE(std::abs(best_lag(original, out, 300)), 2);
        // Up to what the side info reaches, at the level of the original.
        const std::size_t end = std::min(original.size(), out.size());
        const std::size_t tail = std::size_t(c.rate / 10);
        EXPECT_NEAR(rms(out, end - tail, end) / rms(original, end - tail, end), 1.0, 0.25);
    }
}

TEST_F(Zeltodec, AHeaderFramesDelayAndPaddingGiveTheLength) {
    // lame's own header frame, on a plain MP3 without side info: what the
    // header says is trimmed, and every sample of the input comes back.
    struct Case {
        int rate;
        int factor; // output frames per input frame
    };
    for (const Case c : {Case{22050, 2}, Case{44100, 1}}) {
        SCOPED_TRACE(c.rate);
        ASSERT_EQ(run("sox '" + EXAMPLE + "' -r " + std::to_string(c.rate) +
                      " low.wav trim 0.1 1.23457"),
                  0);
        ASSERT_EQ(run("lame --quiet -b 128 --resample " + std::to_string(c.rate / 1000.0) +
                      " low.wav low.mp3"),
                  0)
            << err();
        ASSERT_EQ(run(ZELTODEC + " low.mp3 out.wav"), 0) << err();
        const WavShape low = shape_of(dir_ / "low.wav");
        const WavShape out = shape_of(dir_ / "out.wav");
        EXPECT_EQ(out.length, c.factor * low.length);
        ASSERT_EQ(run("sox low.wav -r " + std::to_string(c.rate * c.factor) + " up.wav"), 0);
        EXPECT_LE(std::abs(best_lag(mono_of(dir_ / "up.wav"), mono_of(dir_ / "out.wav"), 300)), 1);
    }
}

TEST_F(Zeltodec, AMonoMp3OfAStereoSourceGetsItsHighBand) {
    ASSERT_EQ(run(ZELTOLAME + " --quiet -m m --abr 64 '" + EXAMPLE + "' mono.zlx"), 0) << err();
    ASSERT_EQ(run(ZELTODEC + " mono.zlx mono.wav"), 0) << err();
    EXPECT_EQ(err().find("auxilliary"), std::string::npos) << err();
    EXPECT_EQ(err().find("lost"), std::string::npos) << err();
    ASSERT_EQ(run("sox mono.wav high.wav sinc 12000 && sox '" + EXAMPLE +
                  "' -c 1 original_high.wav sinc 12000"),
              0);
    const std::vector<double> high = mono_of(dir_ / "high.wav");
    const std::vector<double> original = mono_of(dir_ / "original_high.wav");
    const double ratio = rms(high, 0, high.size()) / rms(original, 0, original.size());
    EXPECT_GT(ratio, 0.6);
    EXPECT_LT(ratio, 1.4);
}

TEST_F(Zeltodec, AnInterruptedDecodeLeavesNoPartialFile) {
    // zeltodec (with its -z file) and zeltocodec -d, each stopped by a signal
    // at moments spread over a whole run: every output is the complete one,
    // or what was there before (nothing, or an old file), all of them alike.
    ASSERT_EQ(run("sox '" + EXAMPLE + "' long.wav repeat 5"), 0) << err();
    ASSERT_EQ(run(ZELTOLAME + " --quiet long.wav long.zlx"), 0) << err();
    ASSERT_EQ(run(ZELTOCODEC + " -e long.wav low.wav side_in.zt"), 0) << err();
    struct Job {
        std::string command;
        std::vector<std::string> outputs;
    };
    const Job jobs[] = {
        {ZELTODEC + " -z side.zt long.zlx out.wav", {"out.wav", "side.zt"}},
        {ZELTOCODEC + " -d low.wav out.wav side_in.zt", {"out.wav"}},
    };
    for (const Job& job : jobs) {
        SCOPED_TRACE(job.command);
        const auto began = std::chrono::steady_clock::now();
        ASSERT_EQ(run(job.command), 0) << err();
        const double whole =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        std::vector<std::string> complete;
        for (const std::string& output : job.outputs) complete.push_back(slurp(dir_ / output));
        int interrupted = 0;
        for (int round = 0; round < 6; ++round) {
            const bool old_files = round % 2 == 1;
            for (const std::string& output : job.outputs) {
                fs::remove(dir_ / output);
                if (old_files) std::ofstream(dir_ / output) << "an old file\n";
            }
            const std::string signal = round % 4 < 2 ? "TERM" : "INT";
            char delay[32];
            std::snprintf(delay, sizeof delay, "%.4f", whole * (0.05 + 0.15 * round));
            run("true; " + job.command + " & pid=$!; sleep " + delay + "; kill -" + signal +
                " $pid; wait $pid; echo $? >status.txt; true");
            const std::string status = slurp(dir_ / "status.txt");
            const std::string what = signal + " after " + delay + " s: status " + status;
            bool all_complete = true;
            bool all_before = true;
            for (std::size_t i = 0; i < job.outputs.size(); ++i) {
                const fs::path path = dir_ / job.outputs[i];
                all_complete = all_complete && fs::exists(path) && slurp(path) == complete[i];
                all_before = all_before && (old_files ? slurp(path) == "an old file\n"
                                                      : !fs::exists(path));
            }
            if (status != "0\n") {
                ++interrupted;
                EXPECT_EQ(status, signal == "TERM" ? "143\n" : "130\n") << what;
                EXPECT_TRUE(all_before) << what;
            } else {
                EXPECT_TRUE(all_complete) << what;
            }
            // Nothing else beside the outputs: no temporary of any name.
            for (const auto& entry : fs::directory_iterator(dir_))
                EXPECT_NE(entry.path().filename().string()[0], '.') << what << entry.path();
        }
        EXPECT_GT(interrupted, 0) << "no signal came before the end";
    }
}

TEST_F(Zeltodec, TrailingBytesAndTagsDoNotChangeTheSideInfo) {
    ASSERT_EQ(run(ZELTOLAME + " --quiet --abr 64 --tt Title --ta Artist '" + EXAMPLE + "' in.zlx"), 0)
        << err();
    ASSERT_EQ(run(ZELTODEC + " -z clean.zt in.zlx clean.wav"), 0) << err();
    {
        std::ofstream garbage(dir_ / "garbage.zlx", std::ios::binary);
        garbage << slurp(dir_ / "in.zlx");
        for (int i = 0; i < 3000; ++i) garbage.put(char(i * 37 % 251));
    }
    ASSERT_EQ(run(ZELTODEC + " -z garbage.zt garbage.zlx garbage.wav"), 0) << err();
    EXPECT_EQ(slurp(dir_ / "clean.zt"), slurp(dir_ / "garbage.zt"));
    EXPECT_FALSE(slurp(dir_ / "clean.zt").empty());
}

TEST_F(Zeltodec, BytesBetweenFramesAreSkippedAndTheSideInfoKept) {
    ASSERT_EQ(run(ZELTOLAME + " --quiet --abr 64 '" + EXAMPLE + "' in.zlx"), 0) << err();
    ASSERT_EQ(run(ZELTODEC + " -z clean.zt in.zlx clean.wav"), 0) << err();
    // Bytes that are no frame, holding sync patterns of their own, put in
    // at a frame boundary past the middle: the frames after them reach back
    // into the bit reservoir before them.
    const std::string zlx = slurp(dir_ / "in.zlx");
    std::size_t boundary = 0;
    while (boundary < zlx.size() / 2) {
        const long length = layer3_frame_length(reinterpret_cast<const uint8_t*>(&zlx[boundary]));
        ASSERT_GT(length, 0) << "no frame at " << boundary;
        boundary += std::size_t(length);
    }
    std::string gap;
    for (int i = 0; i < 600; ++i) gap += char(i % 50 == 0 ? 0xFF : i * 37 % 251);
    {
        std::ofstream out(dir_ / "gap.zlx", std::ios::binary);
        out << zlx.substr(0, boundary) << gap << zlx.substr(boundary);
    }
    ASSERT_EQ(run(ZELTODEC + " -z gap.zt gap.zlx gap.wav"), 0) << err();
    EXPECT_NE(err().find("Warning: skipped 600 bytes that are no frame, in 1 place\n"), std::string::npos)
        << err();
    EXPECT_EQ(slurp(dir_ / "clean.zt"), slurp(dir_ / "gap.zt"));
    EXPECT_EQ(shape_of(dir_ / "clean.wav").length, shape_of(dir_ / "gap.wav").length);
}

TEST_F(Zeltodec, FramesThatLostTheirPacketsKeepTheBlocksAligned) {
    // Frames of at most 160 kbit/s (MPEG-2) leave no room for the side info
    // of a loud noise burst: the combiner drops packets there, and the quiet
    // sound around it keeps its own.
    ASSERT_EQ(run("sox -R -n -r 44100 -c 2 -b 16 quiet.wav synth 1.5 pinknoise vol 0.05"), 0);
    ASSERT_EQ(run("sox -R -n -r 44100 -c 2 -b 16 loud.wav synth 0.5 whitenoise vol 0.7"), 0);
    ASSERT_EQ(run("sox quiet.wav loud.wav quiet.wav quiet.wav mix.wav"), 0);
    ASSERT_EQ(run(ZELTOCODEC + " -e mix.wav low.wav ref.zt"), 0);
    ASSERT_EQ(run("lame --quiet -V 0 -B 160 --resample 22.05 -t low.wav low.mp3"), 0);
    ASSERT_EQ(run(ZELTOCOMBINE + " low.mp3 ref.zt dropped.zlx"), 0) << err();
    ASSERT_NE(err().find("Dropping"), std::string::npos) << err();
    ASSERT_EQ(run(ZELTODEC + " -z got.zt dropped.zlx out.wav"), 0) << err();
    const std::string messages = err();
    EXPECT_NE(messages.find("lost"), std::string::npos) << messages;

    // One entry per block, at its own place: each is the block's packet, or
    // a configuration packet in place of a lost one. A loss lasts until the
    // next configuration packet, which sets the whole state again.
    const std::vector<std::string> ref = side_info_test::packets_of(slurp(dir_ / "ref.zt"));
    const std::vector<std::string> got = side_info_test::packets_of(slurp(dir_ / "got.zt"));
    ASSERT_EQ(got.size(), ref.size());
    int lost = 0;
    int kept_after_a_loss = 0;
    bool losing = false;
    for (std::size_t k = 0; k < ref.size(); ++k) {
        const bool configuration = side_info_test::is_configuration(ref[k][0]);
        if (got[k] == ref[k]) {
            EXPECT_TRUE(!losing || configuration) << "block " << k << " kept inside a loss";
            losing = false;
            if (lost > 0) ++kept_after_a_loss;
        } else {
            EXPECT_TRUE(side_info_test::is_configuration(got[k][0])) << "block " << k;
            losing = true;
            ++lost;
        }
    }
    EXPECT_GT(lost, 0);
    EXPECT_GT(kept_after_a_loss, 100);

    // The output keeps the length of the low band, less the chain's delay
    // at the start and what the combiner left out after its last packet.
    const WavShape low = shape_of(dir_ / "low.wav");
    const WavShape out = shape_of(dir_ / "out.wav");
    EXPECT_GE(out.length, 2 * low.length - 2 * 1152 - zlx_chain_delay(true, -1));
}

TEST_F(Zeltodec, FailuresSayWhyAndLeaveNothingBehind) {
    ASSERT_EQ(run(ZELTOLAME + " --quiet '" + EXAMPLE + "' in.zlx"), 0) << err();
    ASSERT_EQ(run("lame --quiet -b 64 '" + EXAMPLE + "' plain.mp3"), 0) << err();
    const std::string zlx = slurp(dir_ / "in.zlx");
    struct Case {
        std::string command;
        std::string message;
        const char* must_not_exist;
    };
    const Case cases[] = {
        {ZELTODEC + " missing.zlx out.wav", "Couldn't open \"missing.zlx\" for reading\n", "out.wav"},
        {ZELTODEC + " '" + EXAMPLE + "' out.wav", "holds no Layer III frame", "out.wav"},
        {ZELTODEC + " in.zlx in.zlx", "Input and output files must differ\n", nullptr},
        {ZELTODEC + " -z in.zlx in.zlx out.wav", "Input and output files must differ\n", "out.wav"},
        // Two spellings of one output that does not exist yet.
        {ZELTODEC + " -z ./out.wav in.zlx out.wav", "Input and output files must differ\n", "out.wav"},
        {ZELTODEC + " -z nodir/x.zt in.zlx out.wav", "Couldn't open \"nodir/x.zt\" for writing\n",
         "out.wav"},
        {ZELTODEC + " in.zlx", "You have to define both an input and output name", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(run(c.command), 1);
        EXPECT_NE(err().find(c.message), std::string::npos) << err();
        if (c.must_not_exist != nullptr) {
            EXPECT_FALSE(fs::exists(dir_ / c.must_not_exist));
        }
        EXPECT_TRUE(temporary_dir_empty());
        EXPECT_EQ(slurp(dir_ / "in.zlx"), zlx); // the input is never touched
    }

    // A plain MP3 has no side info: its low band is written, and said so.
    EXPECT_EQ(run(ZELTODEC + " plain.mp3 out.wav"), 0);
    EXPECT_NE(err().find("\"plain.mp3\" carries no Zelto side info: no high band is rebuilt, "
                         "the low band is written\n"),
              std::string::npos)
        << err();
    EXPECT_GT(shape_of(dir_ / "out.wav").length, 44100 * 3);
}

} // namespace
