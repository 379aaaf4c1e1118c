// RIFF WAVE against the tools users have: sox and ffmpeg read what this
// library writes as intended, and this library reads what they write.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sample_file/sample_file.h"
#include "sample_file/sample_file_internal.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Samples = std::vector<int16_t>;

// Passes audio between this library and an external tool through shell commands, and compares the
// decoded samples one for one. In one direction a fixed signal goes through SampleWriter into a
// WAV file, which the peer decodes to raw PCM. In the other the peer makes the WAV file from a raw
// source, and a peer's decoding of that file is the reference for what SampleReader returns. Cases
// within a test reuse the same scratch file names, so each must be done with its files before the
// next begins. The peer command lines spell the rate out as 8000, so RATE can't change alone.
constexpr int RATE = 8000;

std::string temp_path(const std::string& name) {
    // One folder per test, so that tests run in parallel never share a file.
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    // For a parameterized test the name ends in "/sox" or "/ffmpeg", so the two runs of one test
    // get separate folders too. That slash adds a directory level, which create_directories makes
    // along with the rest.
    const auto dir = std::filesystem::path(ZELTO_BINARY_DIR) / "sample_file_tmp" / "interop" /
                     test->test_suite_name() / test->name();
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

bool have_tool(const std::string& tool) {
    // Only the shell's exit status counts: command -v returns 0 when it finds the name, and what
    // it prints is discarded.
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

bool run(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

Samples read_s16le_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const Bytes bytes{std::istreambuf_iterator<char>(in), {}};
    // An odd last byte is dropped by the division. A file that can't be opened gives no bytes and
    // so an empty result, which callers notice by comparing sizes or contents.
    Samples samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        // The bytes are joined as an int and then narrowed through uint16_t to restore the sign:
        // 0x00 0x80 becomes 0x8000, which is -32768.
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
            // The unsigned product wraps modulo 2^32 and its top 16 bits become the sample, so the
            // signal is scattered yet the same on every run. For i = 1 and c = 0 the product is
            // 0x9E3779B1, the top half 0x9E37, and the sample -25033.
            const uint32_t mixed = uint32_t(i * 2654435761u + uint32_t(c) * 40503u);
            samples.push_back(int16_t(mixed >> 16));
        }
    }
    // Writing these two needs channels * frames to be at least 2. In stereo both extremes fall in
    // the first frame, in mono in the first two.
    samples[0] = 32767;
    samples[1] = -32768;
    return samples;
}

// The command line that has `tool` decode `wav` to 16-bit little-endian PCM.
std::string decode_command(const std::string& tool, const std::string& wav,
                           const std::string& raw) {
    // -D turns off sox's dithering, which would otherwise add noise when 32-bit data is cut to 16
    // bits and spoil the exact comparison. A name other than "sox" gets the ffmpeg command, where
    // -y overwrites the raw file left by the previous case without asking.
    if (tool == "sox") return "sox -V1 -D '" + wav + "' -t raw -e signed -b 16 -L '" + raw + "'";
    return "ffmpeg -v error -y -i '" + wav + "' -f s16le -c:a pcm_s16le '" + raw + "'";
}

// What a peer decodes from a sample this library wrote with `code`.
int16_t as_peers_decode(SampleFileType code, int16_t v) {
    switch (code) {
    case WAV_ULAW:
        // The u-law code can't hold all 16 bits, so the expected value is what survives a trip
        // through the code, not v itself.
        return ulaw_expand(ulaw_compress(v));
    case WAV_U8:
        // The shift rounds down and the product clears the low byte: 32767 becomes 127 * 256 =
        // 32512, and -1 becomes -256.
        return int16_t((v >> 8) * 256); // 8-bit PCM carries the top byte
    default:
        return v;
    }
}

// Each test runs once per peer tool and is skipped where the tool is missing.
class WavInterop : public testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        // A skip issued in SetUp also keeps the test body from running, so the tests themselves
        // need no check for their own tool.
        if (!have_tool(GetParam())) GTEST_SKIP() << GetParam() << " is not installed";
    }
};

TEST_P(WavInterop, PeersReadWhatWeWrite) {
    // One writer serves all the cases, so the loop also covers opening it again after a close.
    SampleWriter writer;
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
        ASSERT_EQ(sample_writer_open(writer, file, c.code, c.channels, RATE, -1), ZELTO_OK);
        // The count is in samples over all channels, not frames: 300 stereo frames are passed as
        // 600.
        ASSERT_EQ(sample_write_16(writer, samples.data(), int(samples.size())), ZELTO_OK);
        ASSERT_EQ(sample_writer_close(writer), ZELTO_OK);
        // The writer is closed first, while its file is still open. fclose then flushes what stdio
        // has buffered, so that the peer, a separate process, sees the complete file.
        std::fclose(file);

        ASSERT_TRUE(run(decode_command(tool, wav, raw)));
        Samples expected;
        for (const int16_t v : samples)
            expected.push_back(as_peers_decode(c.code, v));
        EXPECT_EQ(read_s16le_file(raw), expected);
    }
}

// An output whose sizes outgrow their fields is rebuilt as RF64 at close;
// the limit is lowered so that a small file shows it. Peers and this
// reader read all of it.
TEST_P(WavInterop, OutputPastTheSizeLimitBecomesRf64) {
    SampleReader reader;
    const std::string tool = GetParam();
    struct Case {
        SampleFileType code;
        int channels;
        int frames;
    };
    const Case cases[] = {{WAV_S16, 2, 300}, {WAV_U8, 1, 301}, {WAV_S32, 1, 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << tool << " code " << c.code);
        const Samples samples = test_signal(c.channels, c.frames);
        const std::string wav = temp_path("big.wav");
        std::FILE* file = std::fopen(wav.c_str(), "wb");
        SampleWriter writer;
        // Set before opening, on a writer that is new for each case. The three cases hold 1200,
        // 301 and 160 bytes of samples, so each one passes the limit of 100.
        writer.riff_size_limit = 100;
        ASSERT_EQ(sample_writer_open(writer, file, c.code, c.channels, RATE, -1), ZELTO_OK);
        ASSERT_EQ(sample_write_16(writer, samples.data(), int(samples.size())), ZELTO_OK);
        ASSERT_EQ(sample_writer_close(writer), ZELTO_OK);
        std::fclose(file);

        std::ifstream in(wav, std::ios::binary);
        const Bytes bytes{std::istreambuf_iterator<char>(in), {}};
        const size_t width = c.code == WAV_S16 ? 2 : c.code == WAV_S32 ? 4 : 1;
        const uint64_t data = samples.size() * width;
        // The samples start at byte 80, and an odd amount of data is followed by one pad byte. The
        // mono 8-bit case has 301 data bytes, so its file is 80 + 301 + 1 = 382 bytes long.
        ASSERT_EQ(bytes.size(), 80 + data + (data & 1));
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RF64");
        EXPECT_EQ(std::string(bytes.begin() + 12, bytes.begin() + 16), "ds64");
        auto le64 = [&](size_t at) {
            uint64_t v = 0;
            for (int k = 7; k >= 0; --k)
                v = (v << 8) | bytes[at + size_t(k)];
            return v;
        };
        // The ds64 chunk carries the 64-bit sizes: the file without its first 8 bytes, then the
        // data without its pad byte, then the count of frames. For the mono 8-bit case these are
        // 374, 301 and 301; for 300 stereo frames of 16 bits they are 1272, 1200 and 300.
        EXPECT_EQ(le64(20), bytes.size() - 8);
        EXPECT_EQ(le64(28), data);
        EXPECT_EQ(le64(36), uint64_t(c.frames));
        EXPECT_EQ(std::string(bytes.begin() + 48, bytes.begin() + 52), "fmt ");

        const std::string raw = temp_path("decoded.raw");
        ASSERT_TRUE(run(decode_command(tool, wav, raw)));
        Samples expected;
        for (const int16_t v : samples)
            expected.push_back(as_peers_decode(c.code, v));
        EXPECT_EQ(read_s16le_file(raw), expected);

        std::FILE* back = std::fopen(wav.c_str(), "rb");
        ASSERT_EQ(sample_reader_open(reader, back), ZELTO_OK);
        EXPECT_EQ(reader.info.length, c.frames);
        // One slot more than the file should fill. A reader that took the pad byte for a sample
        // would return 302 in the mono 8-bit case instead of 301.
        Samples read(samples.size() + 1);
        EXPECT_EQ(sample_read_16(reader, read.data(), int(read.size())), int(samples.size()));
        std::fclose(back);
    }
}

// When opening fails, info stays zeroed and samples stays empty, but messages is filled either
// way.
struct ReadResult {
    bool opened = false;
    SampleInfo info{};
    Samples samples;
    std::string messages;
};

ReadResult read_stream(std::FILE* file) {
    SampleReader reader;
    ReadResult result;
    // Capturing starts before the open so that the text of a refusal is caught. Both outcomes run
    // on to GetCapturedStderr, which ends the capture; googletest allows only one at a time. The
    // file is left open, because a plain file and a pipe are closed by different calls.
    testing::internal::CaptureStderr();
    if (sample_reader_open(reader, file) == ZELTO_OK) {
        const int channels = reader.info.channels;
        result.opened = true;
        result.info = reader.info;
        // Room for two channels is enough because the reader refuses files with more, as the
        // refusal test below checks.
        int16_t frame[2];
        // Reads one frame at a time and stops at the first short read, so an incomplete last frame
        // is not added.
        while (sample_read_16(reader, frame, channels) == channels) {
            result.samples.insert(result.samples.end(), frame, frame + channels);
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

// Raw PCM has no header, so rate, encoding and channel count are spelled out and must agree with
// the stereo signal written by peer_source. Both strings end where the quoted path of the source
// follows.
const char* const SOX_SOURCE = "sox -V1 -D -t raw -r 8000 -e signed -b 16 -c 2 -L ";
const char* const FFMPEG_SOURCE = "ffmpeg -v error -y -f s16le -ar 8000 -ac 2 -i ";

TEST_P(WavInterop, WeReadWhatPeersWrite) {
    const std::string tool = GetParam();
    struct Case {
        const char* tool;
        const char* maker; // the source, then what follows it
        // The expected info.bits: the sample width for linear PCM, and -8 for u-law.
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
        // The inner parentheses make a std::string first; adding the literal directly to the
        // character pointer would not compile.
        const std::string maker =
            (tool == "sox" ? SOX_SOURCE : FFMPEG_SOURCE) + ("'" + source + "' ") + c.maker;
        ASSERT_TRUE(run(maker + " '" + wav + "'"));
        // The peer's own reading of its file is the reference.
        const std::string raw = temp_path("peer.raw");
        ASSERT_TRUE(run(decode_command(tool, wav, raw)));
        const Samples reference = read_s16le_file(raw);
        // Makes sure the peer decoded all 800 samples, so that a short or empty reference can't
        // match an equally short result.
        ASSERT_EQ(reference.size(), samples.size());

        ReadResult result;
        if (c.through_pipe) {
            // Runs the maker a second time with standard output as its target; the reference comes
            // from the file made above. A pipe has no file extension to tell ffmpeg the format,
            // hence -f wav.
            std::FILE* pipe = popen((maker + " -f wav pipe:1").c_str(), "r");
            ASSERT_NE(pipe, nullptr);
            result = read_stream(pipe);
            // pclose waits for the peer and returns its exit status, so a peer that fails after
            // writing its samples is noticed too.
            EXPECT_EQ(pclose(pipe), 0);
        } else {
            result = read_path(wav);
            // Length counts frames, so stereo gives 400 and not 800. It is checked for files only,
            // since a peer writing to a pipe can't go back and fill in the sizes.
            EXPECT_EQ(result.info.length, 400);
        }
        ASSERT_TRUE(result.opened) << result.messages;
        EXPECT_EQ(result.messages, "");
        EXPECT_EQ(result.info.channels, 2);
        EXPECT_EQ(result.info.rate, RATE);
        EXPECT_EQ(result.info.bits, c.bits);
        ASSERT_EQ(result.samples.size(), reference.size());
        // For 8-bit files only the high byte is compared: a result anywhere from 0x1200 to 0x12FF
        // is taken as 0x1200.
        for (size_t i = 0; i < reference.size(); ++i) {
            // Peers widen 8-bit PCM with a zero low byte, this library with a copy of the byte.
            const int16_t ours =
                c.bits == 8 ? int16_t((result.samples[i] >> 8) * 256) : result.samples[i];
            ASSERT_EQ(ours, reference[i]) << "sample " << i;
        }
    }
}

// A 32-bit stereo source with detail below the top 16 bits, the extremes
// included.
std::string wide_source() {
    Bytes bytes;
    for (int i = 0; i < 400; ++i) {
        for (int c = 0; c < 2; ++c) {
            // The last term is at most 399 << 5 = 12768, so it alters only the low 16 bits. The
            // top halves stay those of test_signal's formula.
            uint32_t v = uint32_t(i * 2654435761u + uint32_t(c) * 40503u) ^ (uint32_t(i) << 5);
            if (i == 0) v = c == 0 ? 0x7FFFFFFFu : 0x80000000u;
            // Writes the low byte first whatever the host's byte order, as the s32le and -L
            // options in the commands expect: 0x80000000 becomes 00 00 00 80.
            for (int k = 0; k < 4; ++k)
                bytes.push_back(uint8_t(v >> (8 * k)));
        }
    }
    const std::string path = temp_path("wide.raw");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

template <typename T> std::vector<T> read_raw(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const Bytes bytes{std::istreambuf_iterator<char>(in), {}};
    std::vector<T> values(bytes.size() / sizeof(T));
    // The copy keeps the host's byte order, while by_the_rule asks ffmpeg for little-endian
    // values, so the two agree on a little-endian host. An incomplete value at the end of the file
    // is left out.
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
    return values;
}

// What the file holds, converted to 16 bits by the reader's rule, from
// ffmpeg's exact decoding of it: integers by their top 16 bits, floats
// scaled, rounded and clipped, A-law and u-law by G.711.
Samples by_the_rule(const std::string& wav, bool floating) {
    const std::string raw = temp_path("exact.raw");
    // These formats are wide enough to hold the integer and float layouts tested here without
    // loss, so the reduction to 16 bits happens only in the loops below.
    const std::string codec = floating ? "-f f64le -c:a pcm_f64le" : "-f s32le -c:a pcm_s32le";
    // ASSERT macros work only in functions returning void, so a failed command is recorded as a
    // failure here and the function goes on.
    EXPECT_TRUE(run("ffmpeg -v error -y -i '" + wav + "' " + codec + " '" + raw + "'"));
    Samples samples;
    if (floating) {
        for (const double v : read_raw<double>(raw))
            samples.push_back(float_to_16(v));
    } else {
        // The shift discards the low half without rounding to nearest: 0x0001FFFF gives 1, and -1
        // stays -1.
        for (const int32_t v : read_raw<int32_t>(raw))
            samples.push_back(int16_t(v >> 16));
    }
    return samples;
}

// The layouts people's tools write (sox picks the extensible layout above
// 16 bits, ffmpeg for 24 and 32 bits), read as the same 16-bit samples.
TEST_P(WavInterop, WeReadEveryLayoutPeersWrite) {
    const std::string tool = GetParam();
    // Needed in the sox run as well, because by_the_rule always decodes with ffmpeg.
    if (!have_tool("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    struct Case {
        const char* tool;
        const char* layout; // what follows the source on the command line
        int32_t bits;
        int channels;
        // Chooses the conversion in by_the_rule. The bits value can't do that, since 32 stands for
        // both integer and float files in the table.
        bool floating;
    };
    const Case cases[] = {
        {"sox", "-b 8 -e unsigned", 8, 2, false},
        {"sox", "-b 16 -e signed -c 1", 16, 1, false},
        {"sox", "-b 24 -e signed", 24, 2, false},
        {"sox", "-b 24 -e signed -c 1", 24, 1, false},
        {"sox", "-b 24 -e signed -t wavpcm", 24, 2, false},
        {"sox", "-b 32 -e signed", 32, 2, false},
        {"sox", "-b 32 -e signed -t wavpcm -c 1", 32, 1, false},
        {"sox", "-b 32 -e floating-point", 32, 2, true},
        {"sox", "-b 64 -e floating-point -c 1", 64, 1, true},
        {"sox", "-e a-law", -8, 2, false},
        {"sox", "-e u-law -c 1", -8, 1, false},
        {"ffmpeg", "-c:a pcm_u8 -ac 1", 8, 1, false},
        {"ffmpeg", "-c:a pcm_s16le", 16, 2, false},
        {"ffmpeg", "-c:a pcm_s24le", 24, 2, false},
        {"ffmpeg", "-c:a pcm_s24le -ac 1", 24, 1, false},
        {"ffmpeg", "-c:a pcm_s32le", 32, 2, false},
        {"ffmpeg", "-c:a pcm_f32le", 32, 2, true},
        {"ffmpeg", "-c:a pcm_f32le -ac 1", 32, 1, true},
        {"ffmpeg", "-c:a pcm_f64le", 64, 2, true},
        {"ffmpeg", "-c:a pcm_alaw -ac 1", -8, 1, false},
        {"ffmpeg", "-c:a pcm_mulaw", -8, 2, false},
        {"ffmpeg", "-c:a pcm_s24le -rf64 always", 24, 2, false},
        {"ffmpeg", "-c:a pcm_s16le -rf64 always -ac 1", 16, 1, false},
    };
    const std::string source = wide_source();
    const std::string sox_source = "sox -V1 -D -t raw -r 8000 -e signed -b 32 -c 2 -L '" + source + "' ";
    const std::string ffmpeg_source =
        "ffmpeg -v error -y -f s32le -ar 8000 -ac 2 -i '" + source + "' ";
    for (const Case& c : cases) {
        if (tool != c.tool) continue;
        SCOPED_TRACE(testing::Message() << c.tool << " " << c.layout);
        const std::string wav = temp_path("layout.wav");
        ASSERT_TRUE(run((tool == "sox" ? sox_source : ffmpeg_source) + c.layout + " '" + wav + "'"));
        // Taken from the finished file and not from wide_source, because the peer may have mixed
        // two channels into one or reduced the width. Only the reading of the file is under test,
        // not how the peer made it.
        const Samples expected = by_the_rule(wav, c.floating);
        ASSERT_EQ(expected.size(), size_t(400 * c.channels));
        const ReadResult result = read_path(wav);
        ASSERT_TRUE(result.opened) << result.messages;
        EXPECT_EQ(result.messages, "");
        EXPECT_EQ(result.info.channels, c.channels);
        EXPECT_EQ(result.info.rate, RATE);
        EXPECT_EQ(result.info.bits, c.bits);
        EXPECT_EQ(result.info.length, 400);
        ASSERT_EQ(result.samples.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            // Peers widen 8-bit PCM with a zero low byte, this library with a copy of the byte.
            const int16_t ours =
                c.bits == 8 ? int16_t((result.samples[i] >> 8) * 256) : result.samples[i];
            ASSERT_EQ(ours, expected[i]) << "sample " << i;
        }
    }
}

// What stays unsupported is refused, naming what the file holds.
TEST_P(WavInterop, RefusesWhatItCannotReadNamingIt) {
    const std::string tool = GetParam();
    const std::string hint = "Convert it to 16-bit PCM with: sox in.wav -b 16 -c 2 out.wav\n";
    struct Case {
        const char* tool;
        const char* layout;
        std::string reason;
    };
    const Case cases[] = {
        {"sox", "-b 24 -e signed -c 6",
         "Can't read RIFF WAVE of 24-bit PCM, 6 channels (only 1 or 2 channels supported)\n"},
        {"sox", "-e ms-adpcm", "RIFF WAVE format 2 not supported\n"},
        {"ffmpeg", "-c:a pcm_s24le -ac 6",
         "Can't read RIFF WAVE of 24-bit PCM, 6 channels (only 1 or 2 channels supported)\n"},
        {"ffmpeg", "-c:a pcm_f32le -ac 3",
         "Can't read RIFF WAVE of 32-bit float, 3 channels (only 1 or 2 channels supported)\n"},
        {"ffmpeg", "-c:a adpcm_ima_wav", "RIFF WAVE format 17 not supported\n"},
    };
    const std::string source = peer_source(test_signal(2, 400));
    for (const Case& c : cases) {
        if (tool != c.tool) continue;
        SCOPED_TRACE(testing::Message() << c.tool << " " << c.layout);
        const std::string wav = temp_path("refused.wav");
        // The peer has to succeed first, so that the refusal concerns a complete file. The source
        // is stereo; the -c and -ac options make the peer write 3 or 6 channels from it.
        ASSERT_TRUE(run((tool == "sox" ? SOX_SOURCE : FFMPEG_SOURCE) + ("'" + source + "' ") +
                        c.layout + " '" + wav + "'"));
        const ReadResult result = read_path(wav);
        EXPECT_FALSE(result.opened);
        // The whole output is compared, so the order matters as well: the reason, then the advice
        // on converting, then the general failure line.
        EXPECT_EQ(result.messages, c.reason + hint + "Couldn't read sample header.\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Peers, WavInterop, testing::Values("sox", "ffmpeg"),
                         [](const testing::TestParamInfo<std::string>& tool) {
                             // The tool's name becomes the end of the test name, as in
                             // PeersReadWhatWeWrite/sox, and through it part of temp_path's
                             // folder. Googletest accepts only letters, digits and underscores
                             // here, and each name must be unique.
                             return tool.param;
                         });

} // namespace
