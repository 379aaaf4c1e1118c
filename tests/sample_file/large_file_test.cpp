// Files past 4 GiB through the programs: a source of 4.5 GiB that ffmpeg
// streams with unknown sizes is encoded to its end, and the decode of its
// low band, a 4.5 GiB output, is an RF64 file that sox and ffprobe read to
// its full length. Slow (about three minutes on two cores) and about 7 GB
// of disk in the build folder, removed afterwards: it runs only with
// ZELTO_LARGE_TESTS=1 set (CTest label "large") and is skipped where the
// disk has less room.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "sample_file/sample_file.h"

namespace {

namespace fs = std::filesystem;

const std::string ZELTOCODEC = std::string(ZELTO_BINARY_DIR) + "/codec_tool/zeltocodec";

constexpr long long SOURCE_RATE = 32000;
constexpr long long SECONDS = 75500; // 16-bit mono: 4.83 GB, past 4 GiB
constexpr long long SOURCE_FRAMES = SOURCE_RATE * SECONDS;
constexpr long long LOW_BAND_FRAMES = SOURCE_FRAMES / 2; // the half-rate low band
// The encoder's and decoder's delays and their last partial blocks.
constexpr long long SLACK_FRAMES = 4 * 576;

bool run(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

// The standard output of `command`.
std::string output_of(const std::string& command) {
    std::string text;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            text.append(buffer, got);
        pclose(pipe);
    }
    return text;
}

long long frames_by_our_reader(const fs::path& path) {
    SampleReader reader;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return -2;
    const long long length = sample_reader_open(reader, file) == ZELTO_OK ? reader.info.length : -2;
    std::fclose(file);
    return length;
}

struct ScratchFolder {
    fs::path path = fs::path(ZELTO_BINARY_DIR) / "large_file_tmp";
    ScratchFolder() {
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~ScratchFolder() { fs::remove_all(path); }
};

TEST(LargeFiles, PastFourGigabytesThroughEncoderAndDecoder) {
    if (std::getenv("ZELTO_LARGE_TESTS") == nullptr) GTEST_SKIP() << "ZELTO_LARGE_TESTS is not set";
    if (!run("command -v sox >/dev/null && command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null")) {
        GTEST_SKIP() << "sox, ffmpeg or ffprobe is not installed";
    }
    const ScratchFolder scratch;
    const fs::path& dir = scratch.path;
    if (fs::space(dir).available < 8'000'000'000ull) GTEST_SKIP() << "less than 8 GB free in " << dir;
    const fs::path low = dir / "low.wav";
    const fs::path side = dir / "side.zt";
    const fs::path full = dir / "full.wav";

    // ffmpeg writes RIFF and data sizes of 0xFFFFFFFF to a pipe; the source
    // is never stored.
    const std::string source = "ffmpeg -v error -f lavfi -i sine=frequency=1000:sample_rate=" +
                               std::to_string(SOURCE_RATE) + ":duration=" + std::to_string(SECONDS) +
                               " -af volume=0.5 -c:a pcm_s16le -f wav pipe:1";
    ASSERT_TRUE(run(source + " | '" + ZELTOCODEC + "' -e /dev/stdin '" + low.string() + "' '" +
                    side.string() + "' 2>/dev/null"));
    const long long low_frames = frames_by_our_reader(low);
    EXPECT_GE(low_frames, LOW_BAND_FRAMES - SLACK_FRAMES);
    EXPECT_LE(low_frames, LOW_BAND_FRAMES + SLACK_FRAMES);

    ASSERT_TRUE(run("'" + ZELTOCODEC + "' -d '" + low.string() + "' '" + full.string() + "' '" +
                    side.string() + "' 2>/dev/null"));
    fs::remove(low);
    const unsigned long long bytes = fs::file_size(full);
    EXPECT_GT(bytes, 1ull << 32);
    const long long full_frames = frames_by_our_reader(full);
    EXPECT_EQ(full_frames * 2 + 80, (long long)bytes);
    EXPECT_GE(full_frames, SOURCE_FRAMES - 2 * SLACK_FRAMES);

    const double expected_seconds = double(full_frames) / SOURCE_RATE;
    const double by_sox = std::atof(output_of("soxi -D '" + full.string() + "'").c_str());
    const double by_ffprobe = std::atof(
        output_of("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + full.string() + "'")
            .c_str());
    EXPECT_NEAR(by_sox, expected_seconds, 0.01);
    EXPECT_NEAR(by_ffprobe, expected_seconds, 0.01);
    // sox decodes every sample, not only the first 4 GiB.
    const long long decoded =
        std::atoll(output_of("sox -V1 '" + full.string() + "' -t raw - | wc -c").c_str());
    EXPECT_EQ(decoded, full_frames * 2);
}

} // namespace
