// RIFF WAVE against the tools users have: sox and ffmpeg read what this
// library writes as intended, and this library reads what they write.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sample_file/sample_file.h"
#include "sample_file/sample_file_internal.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Samples = std::vector<int16_t>;

constexpr int RATE = 8000;

std::string temp_path(const std::string& name) {
    // One folder per test, so that tests run in parallel never share a file.
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    const auto dir = std::filesystem::path(ZELTO_BINARY_DIR) / "sample_file_tmp" / "interop" /
                     test->test_suite_name() / test->name();
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

bool have_tool(const std::string& tool) {
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

bool run(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

Samples read_s16le_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const Bytes bytes{std::istreambuf_iterator<char>(in), {}};
    Samples samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = int16_t(uint16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
    }
    return samples;
}

void write_s16le_file(const std::string& path, const Samples& samples) {
    Bytes bytes;
    for (const int16_t s : samples) {
        bytes.push_back(uint8_t(s));
        bytes.push_back(uint8_t(uint16_t(s) >> 8));
    }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Interleaved frames over the whole 16-bit range, extremes included.
Samples test_signal(int channels, int frames) {
    Samples samples;
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            const uint32_t mixed = uint32_t(i * 2654435761u + uint32_t(c) * 40503u);
            samples.push_back(int16_t(mixed >> 16));
        }
    }
    samples[0] = 32767;
    samples[1] = -32768;
    return samples;
}

// The command line that has `tool` decode `wav` to 16-bit little-endian PCM.
std::string decode_command(const std::string& tool, const std::string& wav,
                           const std::string& raw) {
    if (tool == "sox") return "sox -V1 -D '" + wav + "' -t raw -e signed -b 16 -L '" + raw + "'";
    return "ffmpeg -v error -y -i '" + wav + "' -f s16le -c:a pcm_s16le '" + raw + "'";
}

// What a peer decodes from a sample this library wrote with `code`.
int16_t as_peers_decode(SampleFileType code, int16_t v) {
    switch (code) {
    case WAV_ULAW:
        return ulaw_expand(ulaw_compress(v));
    case WAV_U8:
        return int16_t((v >> 8) * 256); // 8-bit PCM carries the top byte
    default:
        return v;
    }
}

// Each test runs once per peer tool and is skipped where the tool is missing.
class WavInterop : public testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        if (!have_tool(GetParam())) GTEST_SKIP() << GetParam() << " is not installed";
    }
};

TEST_P(WavInterop, PeersReadWhatWeWrite) {
    const std::string tool = GetParam();
    struct Case {
        SampleFileType code;
        int channels;
        int frames;
    };
    const Case cases[] = {
        {WAV_S16, 2, 300}, {WAV_S32, 2, 300},  {WAV_U8, 2, 300}, {WAV_ULAW, 2, 300},
        {WAV_S16, 1, 301}, {WAV_ULAW, 1, 301}, {WAV_U8, 1, 3}, // odd data: a pad byte
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << tool << " code " << c.code << " channels " << c.channels
                                        << " frames " << c.frames);
        const Samples samples = test_signal(c.channels, c.frames);
        const std::string wav = temp_path("ours.wav");
        const std::string raw = temp_path("decoded.raw");
        std::FILE* file = std::fopen(wav.c_str(), "wb");
        ASSERT_NE(sample_writer_open(file, c.code, c.channels, RATE, -1), nullptr);
        ASSERT_EQ(sample_write_16(samples.data(), int(samples.size())), 1);
        ASSERT_EQ(sample_writer_close(), 1);
        std::fclose(file);

        ASSERT_TRUE(run(decode_command(tool, wav, raw)));
        Samples expected;
        for (const int16_t v : samples)
            expected.push_back(as_peers_decode(c.code, v));
        EXPECT_EQ(read_s16le_file(raw), expected);
    }
}

struct ReadResult {
    bool opened = false;
    SampleInfo info{};
    Samples samples;
    std::string messages;
};

ReadResult read_stream(std::FILE* file) {
    ReadResult result;
    testing::internal::CaptureStderr();
    const SampleInfo* info = sample_reader_open(file);
    if (info != nullptr) {
        result.opened = true;
        result.info = *info;
        int16_t frame[2];
        while (sample_read_16(frame, info->channels) == info->channels) {
            result.samples.insert(result.samples.end(), frame, frame + info->channels);
        }
    }
    result.messages = testing::internal::GetCapturedStderr();
    return result;
}

ReadResult read_path(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    ReadResult result = read_stream(file);
    std::fclose(file);
    return result;
}

// The 16-bit source every peer file below is made from.
std::string peer_source(const Samples& samples) {
    const std::string path = temp_path("source.raw");
    write_s16le_file(path, samples);
    return path;
}

const char* const SOX_SOURCE = "sox -V1 -D -t raw -r 8000 -e signed -b 16 -c 2 -L ";
const char* const FFMPEG_SOURCE = "ffmpeg -v error -y -f s16le -ar 8000 -ac 2 -i ";

TEST_P(WavInterop, WeReadWhatPeersWrite) {
    const std::string tool = GetParam();
    struct Case {
        const char* tool;
        const char* maker; // the source, then what follows it
        int32_t bits;
        bool through_pipe; // read straight from the peer's output, sizes unknown
    };
    const Case cases[] = {
        {"sox", "-b 8 -e unsigned", 8, false},
        {"sox", "-b 16 -e signed", 16, false},
        {"sox", "-b 32 -e signed -t wavpcm", 32, false},
        {"sox", "-e u-law", -8, false},
        {"ffmpeg", "-c:a pcm_u8", 8, false},
        {"ffmpeg", "-c:a pcm_s16le", 16, false},
        {"ffmpeg", "-c:a pcm_mulaw", -8, false},
        {"ffmpeg", "-c:a pcm_s16le", 16, true},
        {"ffmpeg", "-c:a pcm_mulaw", -8, true},
    };
    const Samples samples = test_signal(2, 400);
    const std::string source = peer_source(samples);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.tool << " " << c.maker << (c.through_pipe ? " pipe" : ""));
        if (tool != c.tool) continue;
        const std::string wav = temp_path("peer.wav");
        const std::string maker =
            (tool == "sox" ? SOX_SOURCE : FFMPEG_SOURCE) + ("'" + source + "' ") + c.maker;
        ASSERT_TRUE(run(maker + " '" + wav + "'"));
        // The peer's own reading of its file is the reference.
        const std::string raw = temp_path("peer.raw");
        ASSERT_TRUE(run(decode_command(tool, wav, raw)));
        const Samples reference = read_s16le_file(raw);
        ASSERT_EQ(reference.size(), samples.size());

        ReadResult result;
        if (c.through_pipe) {
            std::FILE* pipe = popen((maker + " -f wav pipe:1").c_str(), "r");
            ASSERT_NE(pipe, nullptr);
            result = read_stream(pipe);
            EXPECT_EQ(pclose(pipe), 0);
        } else {
            result = read_path(wav);
            EXPECT_EQ(result.info.length, 400);
        }
        ASSERT_TRUE(result.opened) << result.messages;
        EXPECT_EQ(result.messages, "");
        EXPECT_EQ(result.info.channels, 2);
        EXPECT_EQ(result.info.rate, RATE);
        EXPECT_EQ(result.info.bits, c.bits);
        ASSERT_EQ(result.samples.size(), reference.size());
        for (size_t i = 0; i < reference.size(); ++i) {
            // Peers widen 8-bit PCM with a zero low byte, this library with a copy of the byte.
            const int16_t ours =
                c.bits == 8 ? int16_t((result.samples[i] >> 8) * 256) : result.samples[i];
            ASSERT_EQ(ours, reference[i]) << "sample " << i;
        }
    }
}

// Both peers write 32-bit PCM in the extensible format by default.
TEST_P(WavInterop, ExtensibleFormatIsRefused) {
    const std::string source = peer_source(test_signal(2, 50));
    const std::string maker =
        GetParam() == "sox" ? std::string(SOX_SOURCE) + "'" + source + "' -b 32 -e signed -t wav"
                            : std::string(FFMPEG_SOURCE) + "'" + source + "' -c:a pcm_s32le";
    const std::string wav = temp_path("extensible.wav");
    ASSERT_TRUE(run(maker + " '" + wav + "'"));
    const ReadResult result = read_path(wav);
    EXPECT_FALSE(result.opened);
    EXPECT_EQ(result.messages,
              "RIFF WAVE format 65534 not supported\nCouldn't read sample header.\n");
}

INSTANTIATE_TEST_SUITE_P(Peers, WavInterop, testing::Values("sox", "ffmpeg"),
                         [](const testing::TestParamInfo<std::string>& tool) {
                             return tool.param;
                         });

} // namespace
