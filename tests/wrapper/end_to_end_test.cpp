// zeltolame run as a program, with the real lame, on short generated music.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "wrapper/run_lame.h"

namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

const std::string ZELTOLAME = std::string(ZELTO_BINARY_DIR) + "/wrapper/zeltolame";

bool on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "";
    for (std::size_t start = 0; start <= dirs.size();) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

void put_le(std::ofstream& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.put(static_cast<char>((value >> (8 * i)) & 0xff));
}

// Chords, a high tone and a little noise, with a drum-like attack every half
// second: enough for every part of the analysis to have something to find.
void write_music(const std::string& name, int rate, int channels, double seconds) {
    const std::uint32_t frames = static_cast<std::uint32_t>(rate * seconds);
    const std::uint32_t data_bytes = frames * static_cast<std::uint32_t>(channels) * 2;
    std::ofstream out(name, std::ios::binary);
    out.write("RIFF", 4);
    put_le(out, 36 + data_bytes, 4);
    out.write("WAVEfmt ", 8);
    put_le(out, 16, 4);
    put_le(out, 1, 2);
    put_le(out, static_cast<std::uint32_t>(channels), 2);
    put_le(out, static_cast<std::uint32_t>(rate), 4);
    put_le(out, static_cast<std::uint32_t>(rate * channels * 2), 4);
    put_le(out, static_cast<std::uint32_t>(channels * 2), 2);
    put_le(out, 16, 2);
    out.write("data", 4);
    put_le(out, data_bytes, 4);
    const double pi = std::acos(-1.0);
    std::uint32_t noise = 12345;
    for (std::uint32_t n = 0; n < frames; ++n) {
        const double t = static_cast<double>(n) / rate;
        const double beat = std::exp(-12.0 * std::fmod(t, 0.5));
        for (int c = 0; c < channels; ++c) {
            noise = noise * 1664525u + 1013904223u;
            const double white = (static_cast<double>(noise >> 8) / 8388608.0 - 1.0);
            const double v = 0.2 * std::sin(2 * pi * (220.0 + 110 * c) * t) +
                             0.1 * std::sin(2 * pi * 1318.5 * t) +
                             0.05 * std::sin(2 * pi * rate * 0.36 * t) + 0.2 * beat * white;
            put_le(out, static_cast<std::uint32_t>(static_cast<std::int16_t>(v * 20000)), 2);
        }
    }
}

class ZeltolameProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!on_path("lame")) GTEST_SKIP() << "lame is not installed";
        old_dir_ = fs::current_path();
        std::string pattern = (fs::temp_directory_path() / "zelto-zeltolame-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        fs::current_path(dir_);
    }
    void TearDown() override {
        if (dir_.empty()) return;
        fs::current_path(old_dir_);
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    static bool temporaries_left() {
        for (const char* name :
             {"zelto.temp.in.wav", "zelto.temp.wav", "zelto.temp.zt", "zelto.temp.mp3"})
            if (fs::exists(name)) return true;
        return false;
    }

    // Decodes `name` with every player at hand; false when one of them complains.
    static void expect_plays(const std::string& name) {
        if (on_path("mpg123")) {
            EXPECT_EQ(std::system(("mpg123 -q -t '" + name + "' 2>player.err").c_str()), 0);
            EXPECT_EQ(fs::file_size("player.err"), 0u) << std::ifstream("player.err").rdbuf();
        }
        if (on_path("ffmpeg")) {
            EXPECT_EQ(
                std::system(
                    ("ffmpeg -nostdin -v error -i '" + name + "' -f null - 2>player.err").c_str()),
                0);
            EXPECT_EQ(fs::file_size("player.err"), 0u) << std::ifstream("player.err").rdbuf();
        }
    }

    fs::path dir_;

  private:
    fs::path old_dir_;
};

struct MusicCase {
    int rate;
    int channels;
    Args options;
};

TEST_F(ZeltolameProgram, MakesAPlayableFileAndCleansUp) {
    const MusicCase cases[] = {
        {44100, 2, {"--abr", "64"}}, {44100, 2, {"--abr", "128"}}, {48000, 1, {"--abr", "56"}},
        {32000, 2, {"--abr", "96"}}, {48000, 2, {"--abr", "160"}},
    };
    for (const MusicCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " ch, --abr " +
                     c.options[1]);
        write_music("in.wav", c.rate, c.channels, 1.5);
        Args args = c.options;
        args.insert(args.end(), {"--quiet", "in.wav"});
        ASSERT_EQ(run_lame(ZELTOLAME, args), 0);
        EXPECT_FALSE(temporaries_left());
        ASSERT_TRUE(fs::exists("in.zlx"));
        expect_plays("in.zlx");
        fs::remove("in.zlx");
    }
}

TEST_F(ZeltolameProgram, DecodesMpegAudioInputFirst) {
    write_music("in.wav", 44100, 2, 1.5);
    ASSERT_EQ(run_lame("lame", {"--quiet", "in.wav", "Song One.MP3"}), 0);
    ASSERT_EQ(run_lame(ZELTOLAME, {"--quiet", "--abr", "96", "Song One.MP3"}), 0);
    EXPECT_FALSE(temporaries_left());
    expect_plays("Song One.zlx");
}

TEST_F(ZeltolameProgram, FailuresLeaveNothingBehindAndGiveStatusOne) {
    std::ofstream("bad.mp3") << "not audio at all\n";
    std::ofstream("bad.wav") << "not audio at all\n";
    write_music("in.wav", 44100, 1, 0.5);
    const Args cases[] = {
        {"--quiet", "missing.wav"},
        {"--quiet", "bad.wav"},
        {"--quiet", "bad.mp3"},
        {"--quiet", "--lamename", "zelto-no-such-lame", "in.wav"},
        {"--quiet", "--no-such-option", "in.wav"},
    };
    for (const Args& args : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        EXPECT_EQ(run_lame(ZELTOLAME, args), 1);
        EXPECT_FALSE(temporaries_left());
        for (const char* name : {"missing.zlx", "bad.zlx", "in.zlx"})
            EXPECT_FALSE(fs::exists(name));
    }
}

TEST_F(ZeltolameProgram, AnOutputThatCannotBeWrittenGivesStatusOne) {
    write_music("in.wav", 44100, 1, 0.5);
    ::testing::internal::CaptureStderr();
    const int status = run_lame(ZELTOLAME, {"--quiet", "in.wav", "/dev/full"});
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.find("Error writing the output file /dev/full!\n"), std::string::npos) << err;
    EXPECT_FALSE(temporaries_left());
}

} // namespace

namespace {

// Frames of 16-bit stereo mpg123 gives for `name` (gapless, as players do).
long mpg123_frames(const std::string& name) {
    if (std::system(("mpg123 -q -s '" + name + "' > out.raw 2>/dev/null").c_str()) != 0 &&
        !fs::exists("out.raw"))
        return -1;
    return static_cast<long>(fs::file_size("out.raw") / 4);
}

// The header frame's tag, right behind the first frame's side information.
bool starts_with_header_frame(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::string head(64, '\0');
    in.read(head.data(), 64);
    return head.find("Xing") != std::string::npos || head.find("Info") != std::string::npos;
}

} // namespace

// Pieces from nothing to a few blocks give a file that plays every sample
// back, the shortest without side info as a plain MP3; with lame's -t there
// is no header frame.
TEST_F(ZeltolameProgram, ShortPiecesPlayEverySampleBack) {
    if (!on_path("mpg123")) GTEST_SKIP() << "mpg123 is not installed";
    for (int samples : {0, 1, 100, 575, 576, 1000, 1151, 5000}) {
        SCOPED_TRACE(samples);
        write_music("in.wav", 44100, 2, (samples + 0.5) / 44100.0);
        ASSERT_EQ(run_lame(ZELTOLAME, {"--quiet", "--abr", "96", "in.wav"}), 0);
        ASSERT_TRUE(fs::exists("in.zlx"));
        EXPECT_GT(fs::file_size("in.zlx"), 0u);
        EXPECT_TRUE(starts_with_header_frame("in.zlx"));
        EXPECT_EQ(mpg123_frames("in.zlx"), samples);
        if (samples > 0) expect_plays("in.zlx");
        fs::remove("in.zlx");
    }
    write_music("in.wav", 44100, 2, 0.5);
    ASSERT_EQ(run_lame(ZELTOLAME, {"--quiet", "-t", "--abr", "96", "in.wav"}), 0);
    EXPECT_FALSE(starts_with_header_frame("in.zlx"));
    expect_plays("in.zlx");
}
