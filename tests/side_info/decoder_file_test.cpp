// decode_file end to end on small handmade low-band files and side-info
// streams: frame counts and rates in both modes, the odd-frame rule, the
// synthesized tone, failing blocks, refusals and write errors.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "side_info/clip_to_16.h"
#include "side_info/decode_file.h"
#include "side_info/interpolator.h"
#include "side_info/side_info_reader.h"
#include "side_info/side_info_writer.h"
#include "side_info/stream_decoder.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

const std::string DIR = std::string(ZELTO_BINARY_DIR) + "/decoder_file_test";

std::string path(const char* name) {
    fs::create_directories(DIR);
    return DIR + "/" + name;
}

void put_le(Bytes& b, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void write_bytes(const std::string& name, const Bytes& bytes) {
    std::FILE* f = std::fopen(name.c_str(), "wb");
    ASSERT_NE(f, nullptr) << name;
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

Bytes read_bytes(const std::string& name) {
    Bytes bytes;
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (f == nullptr) return bytes;
    for (int c; (c = std::fgetc(f)) != EOF;)
        bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
    return bytes;
}

// A 16-bit PCM RIFF WAVE file of interleaved samples.
void write_wav(const std::string& name, int channels, int rate,
               const std::vector<int16_t>& samples) {
    Bytes b = {'R', 'I', 'F', 'F'};
    const uint32_t data_bytes = static_cast<uint32_t>(2 * samples.size());
    put_le(b, 36 + data_bytes, 4);
    for (char c : std::string("WAVEfmt "))
        b.push_back(static_cast<uint8_t>(c));
    put_le(b, 16, 4);
    put_le(b, 1, 2);
    put_le(b, static_cast<uint32_t>(channels), 2);
    put_le(b, static_cast<uint32_t>(rate), 4);
    put_le(b, static_cast<uint32_t>(rate) * static_cast<uint32_t>(channels) * 2u, 4);
    put_le(b, static_cast<uint32_t>(channels * 2), 2);
    put_le(b, 16, 2);
    for (char c : std::string("data"))
        b.push_back(static_cast<uint8_t>(c));
    put_le(b, data_bytes, 4);
    for (int16_t s : samples)
        put_le(b, static_cast<uint16_t>(s), 2);
    write_bytes(name, b);
}

struct Wav {
    int channels = 0;
    int rate = 0;
    std::vector<int16_t> samples;
};

Wav read_wav(const std::string& name) {
    const Bytes b = read_bytes(name);
    auto le = [&](std::size_t at, int bytes) {
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v |= static_cast<uint32_t>(b[at + i]) << (8 * i);
        return v;
    };
    Wav wav;
    for (std::size_t at = 12; at + 8 <= b.size();) {
        const std::string id(b.begin() + static_cast<long>(at),
                             b.begin() + static_cast<long>(at) + 4);
        const uint32_t size = le(at + 4, 4);
        if (id == "fmt ") {
            wav.channels = static_cast<int>(le(at + 10, 2));
            wav.rate = static_cast<int>(le(at + 12, 4));
        } else if (id == "data") {
            for (std::size_t i = at + 8; i + 1 < at + 8 + size && i + 1 < b.size(); i += 2)
                wav.samples.push_back(static_cast<int16_t>(le(i, 2)));
            break;
        }
        at += 8 + size + (size & 1);
    }
    return wav;
}

// Packs side-info fields most significant bit first, as the stream does.
struct Packer {
    Bytes bytes;
    int bits = 0;
    void put(uint32_t value, int width) {
        for (int i = width - 1; i >= 0; --i) {
            if (bits % 8 == 0) bytes.push_back(0);
            if ((value >> i) & 1) bytes.back() |= static_cast<uint8_t>(0x80 >> (bits % 8));
            ++bits;
        }
    }
};

// Quantization 0, 576-sample blocks, no transient; in every channel tone
// slot 0 (when `pos` is not -1) at level code `tone_code`, and `bands` bands
// at level code `band_code`.
Bytes config_packet(int channels, int pos, int tone_code, int bands = 0, int band_code = 0) {
    Packer p;
    for (uint32_t sync : {0xD6u, 0x53u, 0xD6u, 0xFDu, 0u})
        p.put(sync, 8);
    p.put(static_cast<uint32_t>(bands), 3);
    p.put(0, 2); // quantization
    p.put(static_cast<uint32_t>(channels), 3);
    p.put(0, 2); // block_mode
    p.put(0, 1); // transient
    p.put(pos >= 0 ? 0b1000 : 0, 4);
    if (pos >= 0) p.put(static_cast<uint32_t>(pos), 7);
    for (int c = 0; c < channels; ++c) {
        if (pos >= 0) p.put(static_cast<uint32_t>(tone_code), 6);
        for (int j = 0; j < bands; ++j)
            p.put(static_cast<uint32_t>(band_code), 6);
    }
    p.bytes[4] = static_cast<uint8_t>(p.bytes.size());
    return p.bytes;
}

// Nothing changes: the tone (if on) stays, positions and levels move by 0.
Bytes unchanged_packet(int sequence, int channels, bool tone = true, int bands = 0) {
    Packer p;
    p.put(static_cast<uint32_t>(sequence), 2);
    p.put(0, 6);
    p.put(0, 1);
    p.put(tone ? 0b1000 : 0, 4);
    if (tone) p.put(0b1000, 4); // position change 0 in table 2
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < (tone ? 1 : 0) + bands; ++i)
            p.put(0b10, 2); // level change 0, table 0
    p.bytes[0] |= static_cast<uint8_t>(p.bytes.size());
    return p.bytes;
}

Bytes tone_stream(int channels, int pos, int code, int blocks) {
    Bytes stream = config_packet(channels, pos, code);
    for (int b = 1; b < blocks; ++b) {
        const Bytes change = unchanged_packet(b % 3, channels);
        stream.insert(stream.end(), change.begin(), change.end());
    }
    return stream;
}

struct Decoded {
    int result;
    std::string messages;
};

Decoded decode(const std::string& in, const std::string& out, const std::string& zt,
               SampleFileType type = WAV_S16) {
    testing::internal::CaptureStderr();
    const int result = decode_file(in.c_str(), out.c_str(), zt.c_str(), type);
    return {result, testing::internal::GetCapturedStderr()};
}

std::string repeat(const std::string& s, int times) {
    std::string all;
    for (int i = 0; i < times; ++i)
        all += s;
    return all;
}

const std::string NO_DATA = "Cannot read auxilliary data\n";

std::vector<int16_t> ramp(int count, int step) {
    std::vector<int16_t> samples;
    for (int i = 0; i < count; ++i)
        samples.push_back(static_cast<int16_t>((i * step) % 20000 - 10000));
    return samples;
}

// An empty stream leaves the low band alone, interpolated to twice the rate;
// every block reports the missing side info.
TEST(DecodeFile, HalfRateWithAnEmptyStreamIsTheInterpolatedLowBand) {
    const std::vector<int16_t> low = ramp(1000, 377);
    write_wav(path("half.wav"), 1, 16000, low);
    write_bytes(path("empty.zt"), {});
    const Decoded run = decode(path("half.wav"), path("half_out.wav"), path("empty.zt"));
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.messages, "Decode\n"
                            " Input file is 16 linear bits @ 16000 Hz\n"
                            "Output file is 16 linear bits @ 32000 Hz\n"
                            "1 audio channel\n" +
                                repeat(NO_DATA, 4)); // 2000 output frames in blocks of 576

    const Wav out = read_wav(path("half_out.wav"));
    EXPECT_EQ(out.channels, 1);
    EXPECT_EQ(out.rate, 32000);
    ASSERT_EQ(out.samples.size(), 2000u);
    InterpolatorState expected;
    lowband_interpolator_reset(expected);
    for (int n = 0; n < 1000; ++n) {
        double v[1] = {static_cast<double>(low[n])};
        lowband_interpolate(expected, 1, v, 0);
        ASSERT_EQ(out.samples[2 * n], clip_to_16(v[0])) << n;
        lowband_interpolate(expected, 1, v, 1);
        ASSERT_EQ(out.samples[2 * n + 1], clip_to_16(v[0])) << n;
    }
}

// A loud stereo low band overshoots when interpolated: every output frame is
// the clipped interpolation of its own channel, at the limits and in between.
TEST(DecodeFile, LoudStereoIsClippedPerChannel) {
    std::vector<int16_t> low;
    for (int n = 0; n < 1001; ++n) {
        low.push_back(static_cast<int16_t>((n / 7) % 2 ? 32767 : -32768)); // square
        low.push_back(static_cast<int16_t>((n * 2731) % 65536 - 32768));  // sawtooth
    }
    write_wav(path("loud.wav"), 2, 22050, low);
    write_bytes(path("empty.zt"), {});
    const Decoded run = decode(path("loud.wav"), path("loud_out.wav"), path("empty.zt"));
    EXPECT_EQ(run.result, 0);

    const Wav out = read_wav(path("loud_out.wav"));
    ASSERT_EQ(out.samples.size(), 2u * 2002u);
    InterpolatorState expected;
    lowband_interpolator_reset(expected);
    int clipped = 0;
    for (int n = 0; n < 1001; ++n) {
        for (int phase = 0; phase < 2; ++phase) {
            double v[2] = {static_cast<double>(low[2 * n]), static_cast<double>(low[2 * n + 1])};
            lowband_interpolate(expected, 2, v, phase);
            for (int c = 0; c < 2; ++c) {
                const int16_t sample = out.samples[4 * n + 2 * phase + c];
                ASSERT_EQ(sample, clip_to_16(v[c])) << n << " " << phase << " " << c;
                clipped += sample == 32767 || sample == -32768;
            }
        }
    }
    EXPECT_GT(clipped, 100);
}

// Full rate: the low band comes out 68 frames late, and an odd frame count is
// rounded up to an even one (the last step repeats the last frame).
TEST(DecodeFile, FullRateDelaysTheLowBandAndRoundsTheCountUp) {
    for (int frames : {1000, 1001}) {
        SCOPED_TRACE(frames);
        const std::vector<int16_t> low = ramp(2 * frames, 911);
        write_wav(path("full.wav"), 2, 32000, low);
        write_bytes(path("empty.zt"), {});
        const Decoded run = decode(path("full.wav"), path("full_out.wav"), path("empty.zt"));
        EXPECT_EQ(run.result, 0);
        EXPECT_EQ(run.messages, "Decode\n"
                                " Input file is 16 linear bits @ 32000 Hz\n"
                                "Output file is 16 linear bits @ 32000 Hz\n"
                                "2 audio channels\n" +
                                    repeat(NO_DATA, 2));

        const Wav out = read_wav(path("full_out.wav"));
        EXPECT_EQ(out.channels, 2);
        EXPECT_EQ(out.rate, 32000);
        ASSERT_EQ(out.samples.size(), 2u * static_cast<unsigned>((frames + 1) / 2 * 2));
        for (std::size_t i = 0; i < out.samples.size(); ++i) {
            const int16_t expected = i < 2 * 68 ? 0 : low[i - 2 * 68];
            ASSERT_EQ(out.samples[i], expected) << i;
        }
    }
}

// One tone on a silent low band: it sounds at (128 + pos) / 512 of the output
// rate at unit level (code 47 is level 188: amplitude 8192).
TEST(DecodeFile, SynthesizesTheStreamsTone) {
    write_wav(path("silence.wav"), 1, 22050, std::vector<int16_t>(2880, 0));
    write_bytes(path("tone.zt"), tone_stream(1, 37, 47, 20));
    const Decoded run = decode(path("silence.wav"), path("tone_out.wav"), path("tone.zt"));
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.messages.find(NO_DATA), std::string::npos) << run.messages;

    const Wav out = read_wav(path("tone_out.wav"));
    EXPECT_EQ(out.rate, 44100);
    ASSERT_EQ(out.samples.size(), 5760u);
    const double cycles = (128.0 + 37.0) / 512.0;
    double re = 0.0, im = 0.0;
    const std::size_t from = 1152; // past the fade-in of the first block
    for (std::size_t i = from; i < out.samples.size(); ++i) {
        const double a = 2.0 * std::numbers::pi * cycles * static_cast<double>(i);
        re += out.samples[i] * std::cos(a);
        im += out.samples[i] * std::sin(a);
    }
    const double n = static_cast<double>(out.samples.size() - from);
    EXPECT_NEAR(2.0 * std::hypot(re, im) / n, 8192.0, 8192.0 * 0.01);
}

// A stream for two channels against a mono low band fails every block; the
// output is then the low band alone.
TEST(DecodeFile, ChannelCountMismatchFailsEveryBlock) {
    const std::vector<int16_t> low = ramp(1152, 123);
    write_wav(path("mono.wav"), 1, 32000, low);
    write_bytes(path("stereo.zt"), tone_stream(2, 37, 47, 2));
    const Decoded run = decode(path("mono.wav"), path("mismatch_out.wav"), path("stereo.zt"));
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.messages, "Decode\n"
                            " Input file is 16 linear bits @ 32000 Hz\n"
                            "Output file is 16 linear bits @ 32000 Hz\n"
                            "1 audio channel\n" +
                                repeat(NO_DATA, 2));
    const Wav out = read_wav(path("mismatch_out.wav"));
    ASSERT_EQ(out.samples.size(), 1152u);
    for (std::size_t i = 68; i < out.samples.size(); ++i)
        ASSERT_EQ(out.samples[i], low[i - 68]) << i;
}

// After a failed block the levels are cleared, and the next change packet
// adds its changes to the cleared values: a band at unit level, a rejected
// packet, then "no change" leaves the band silent, not back at unit level.
TEST(DecodeFile, ChangesAfterAFailedBlockStartFromTheClearedLevels) {
    write_wav(path("quiet.wav"), 1, 16000, std::vector<int16_t>(3 * 288, 0));
    Bytes stream = config_packet(1, -1, 0, 1, 47);
    stream.push_back(0xC2); // sequence 3: rejected, one byte consumed
    const Bytes change = unchanged_packet(1, 1, false, 1);
    stream.insert(stream.end(), change.begin(), change.end());
    write_bytes(path("cleared.zt"), stream);

    const Decoded run = decode(path("quiet.wav"), path("cleared_out.wav"), path("cleared.zt"));
    EXPECT_EQ(run.result, 0);
    EXPECT_TRUE(run.messages.ends_with("1 audio channel\n" + NO_DATA)) << run.messages;

    const Wav out = read_wav(path("cleared_out.wav"));
    ASSERT_EQ(out.samples.size(), 3u * 576);
    auto energy = [&](std::size_t from, std::size_t to) {
        double e = 0.0;
        for (std::size_t i = from; i < to; ++i)
            e += static_cast<double>(out.samples[i]) * out.samples[i];
        return e;
    };
    EXPECT_GT(energy(200, 576), 1e6); // the band sounds in the first block
    EXPECT_GT(energy(576, 1152), energy(1152 - 100, 1152) * 10.0); // fades in the second
    EXPECT_EQ(energy(1152 + 140, 1728), 0.0);                      // and stays silent in the third
}

TEST(DecodeFile, RefusesBeforeWritingAndNamesTheFile) {
    write_wav(path("good.wav"), 1, 16000, ramp(100, 7));
    write_wav(path("three.wav"), 3, 16000, ramp(300, 7));
    write_bytes(path("short.wav"), {'R', 'I', 'F'});
    // The RIFF size ends the chunk walk after an empty "junk" chunk: no format chunk.
    Bytes no_format = {'R', 'I', 'F', 'F'};
    put_le(no_format, 8, 4);
    for (char c : std::string("WAVEjunk"))
        no_format.push_back(static_cast<uint8_t>(c));
    put_le(no_format, 0, 4);
    write_bytes(path("no_format.wav"), no_format);
    write_bytes(path("any.zt"), tone_stream(1, 37, 47, 2));
    // Rates no sound has: twice a negative one overflows.
    for (const int32_t rate : {0, -1, int32_t(0x8C1A3E80u), 2147483647})
        write_wav(path(("rate" + std::to_string(rate) + ".wav").c_str()), 1, rate, ramp(100, 7));
    auto rate_case = [&](int32_t rate) {
        return path(("rate" + std::to_string(rate) + ".wav").c_str());
    };
    // The reader refuses what no sound has before the decoder sees it; a RIFF
    // WAVE rate field is unsigned.
    const std::string refused = "Couldn't read sample header.\nCouldn't read sample header\n";
    auto rate_message = [&](int32_t rate) {
        return "Sample rate " + std::to_string(uint32_t(rate)) + " is not between 1 and 268435455 Hz\n" +
               refused;
    };
    const std::string good = path("good.wav");
    const std::string zt = path("any.zt");
    const std::string missing = path("missing.wav");
    const std::string no_dir = DIR + "/no/such/dir/out.wav";

    struct Case {
        std::string in, out, zt, messages_end;
    };
    const Case cases[] = {
        {missing, path("o.wav"), zt, "Couldn't open \"" + missing + "\" for reading\n"},
        {path("short.wav"), path("o.wav"), zt, "Couldn't read sample header\n"},
        {path("no_format.wav"), path("o.wav"), zt, "Couldn't read sample header.\n"},
        {path("three.wav"), path("o.wav"), zt,
         "16-bit PCM, 3 channels (only 1 or 2 channels supported)\n"
         "Convert it to 16-bit PCM with: sox in.wav -b 16 -c 2 out.wav\n" +
             refused},
        {rate_case(0), path("o.wav"), zt, rate_message(0)},
        {rate_case(-1), path("o.wav"), zt, rate_message(-1)},
        {rate_case(int32_t(0x8C1A3E80u)), path("o.wav"), zt, rate_message(int32_t(0x8C1A3E80u))},
        {rate_case(2147483647), path("o.wav"), zt, rate_message(2147483647)},
        {good, path("o.wav"), path("missing.zt"),
         "Couldn't open \"" + path("missing.zt") + "\" for reading\n"},
        {good, no_dir, zt, "Couldn't open \"" + no_dir + "\" for writing\n"},
        {good, good, zt, "Output file \"" + good + "\" is the same file as \"" + good + "\"\n"},
        {good, zt, zt, "Output file \"" + zt + "\" is the same file as \"" + zt + "\"\n"},
        // The same file under another name.
        {good, DIR + "/./good.wav", zt,
         "Output file \"" + DIR + "/./good.wav\" is the same file as \"" + good + "\"\n"},
    };
    const Bytes good_before = read_bytes(good);
    const Bytes zt_before = read_bytes(zt);
    fs::remove(path("o.wav"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.messages_end);
        const Decoded run = decode(c.in, c.out, c.zt);
        EXPECT_EQ(run.result, 1);
        EXPECT_FALSE(fs::exists(path("o.wav"))); // refused before the output was opened
        EXPECT_TRUE(run.messages.starts_with("Decode\n")) << run.messages;
        EXPECT_TRUE(run.messages.ends_with(c.messages_end)) << run.messages;
        EXPECT_EQ(run.messages.find("Input file is"), std::string::npos);
    }
    EXPECT_EQ(read_bytes(good), good_before);
    EXPECT_EQ(read_bytes(zt), zt_before);

    // The ends of the range are taken.
    for (const int32_t rate : {1, 268435455}) {
        SCOPED_TRACE(rate);
        write_wav(path("edge_rate.wav"), 1, rate, ramp(100, 7));
        EXPECT_EQ(decode(path("edge_rate.wav"), path("edge_out.wav"), zt).result, 0);
    }
}

// A full disk: the failed writes are reported with the file's name and the
// result is 1, not a truncated file passed off as success.
TEST(DecodeFile, WriteErrorsAreReported) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    write_bytes(path("empty.zt"), {});
    for (int frames : {10, 20000}) { // within the stream's buffer, and well past it
        SCOPED_TRACE(frames);
        write_wav(path("to_full.wav"), 1, 16000, ramp(frames, 5));
        const Decoded run = decode(path("to_full.wav"), "/dev/full", path("empty.zt"));
        EXPECT_EQ(run.result, 1);
        EXPECT_TRUE(run.messages.ends_with("Couldn't write \"/dev/full\"\n")) << run.messages;
    }
}

// Through the program: the side-info stream comes from standard input when
// no ztName is given.
TEST(DecodeFile, CodecToolReadsTheStreamFromStandardInput) {
    const std::string tool = std::string(ZELTO_BINARY_DIR) + "/codec_tool/zeltocodec";
    if (access(tool.c_str(), X_OK) != 0) GTEST_SKIP() << "zeltocodec not built";
    write_wav(path("stdin_low.wav"), 1, 22050, std::vector<int16_t>(2880, 0));
    write_bytes(path("stdin.zt"), tone_stream(1, 37, 47, 20));
    const std::string named = path("named_out.wav");
    ASSERT_EQ(decode(path("stdin_low.wav"), named, path("stdin.zt")).result, 0);

    const std::string command = tool + " -d " + path("stdin_low.wav") + " " +
                                path("stdin_out.wav") + " < " + path("stdin.zt") + " 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(read_bytes(path("stdin_out.wav")), read_bytes(named));
}

// The streaming decoder under decode_file: its output depends only on the
// samples pushed, never on how they were divided (frames cut in two
// included), and the low band's stage run apart (as zeltodec runs it on
// another thread) gives the same bytes.
struct StreamRun {
    std::vector<int16_t> out;
};

bool collect(void* context, const int16_t* samples, int count) {
    auto& run = *static_cast<StreamRun*>(context);
    run.out.insert(run.out.end(), samples, samples + count);
    return true;
}

bool collect_low(void* context, const double (*frames)[MAX_CHANNELS], int count) {
    return stream_decoder_push_low(*static_cast<StreamDecoder*>(context), frames, count);
}

// Side info with changing bands, tones and transients, a configuration
// packet every 66 blocks.
Bytes varied_stream(int channels, int block_mode, int blocks, std::mt19937& random) {
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* f = open_memstream(&buffer, &size);
    BandParams p{};
    p.channels = channels;
    p.band_count = 6;
    p.block_mode = block_mode;
    for (int b = 0; b < blocks; ++b) {
        p.transient = int(random() % 5 == 0);
        p.transient_slot = int(random() % 4);
        for (int k = 0; k < TONE_SLOTS; ++k) {
            p.tone_on[k] = int(random() % 2);
            p.tone_pos[k] = int(random() % 128);
        }
        for (int c = 0; c < MAX_CHANNELS; ++c) {
            for (int k = 0; k < TONE_SLOTS; ++k) p.tone_level[c][k] = int(random() % 48);
            for (int j = 0; j < NOISE_BANDS; ++j) p.band_level[c][j] = int(random() % 48);
        }
        write_side_info(f, p, b % 66 == 0 ? 1 : 0);
    }
    std::fclose(f);
    Bytes stream(buffer, buffer + size);
    std::free(buffer);
    return stream;
}

enum class Feed { whole, pieces, stage_apart };

std::vector<int16_t> stream_decode(const std::vector<int16_t>& low, const Bytes& side, int channels,
                                   int rate, Feed feed, std::mt19937& random) {
    std::FILE* f = fmemopen(const_cast<uint8_t*>(side.data()), side.size(), "rb");
    StreamRun run;
    auto decoder = std::make_unique<StreamDecoder>();
    StreamDecoderConfig config;
    config.channels = channels;
    config.low_rate_hz = rate;
    // Past the stream's end every block fades out quietly.
    config.read_packet = [](void* file, BandParams& params) -> int {
        auto* in = static_cast<std::FILE*>(file);
        const int next = std::getc(in);
        if (next == EOF) return STREAM_PACKET_ENDED;
        std::ungetc(next, in);
        return read_side_info(in, params) == 0 ? STREAM_PACKET_READ : STREAM_PACKET_REFUSED;
    };
    config.read_context = f;
    config.write = collect;
    config.write_context = &run;
    EXPECT_TRUE(stream_decoder_init(*decoder, config));
    auto stage = std::make_unique<LowBandStage>();
    EXPECT_TRUE(low_band_stage_init(*stage, channels, rate));
    std::size_t at = 0;
    while (at < low.size()) {
        const std::size_t n = feed == Feed::whole ? low.size() - at
                                                  : std::min<std::size_t>(1 + random() % 700, low.size() - at);
        if (feed == Feed::stage_apart)
            low_band_stage_push(*stage, low.data() + at, int(n), collect_low, decoder.get());
        else
            stream_decoder_push(*decoder, low.data() + at, int(n));
        at += n;
    }
    if (feed == Feed::stage_apart) {
        low_band_stage_finish(*stage, collect_low, decoder.get());
        stream_decoder_finish_low(*decoder);
    } else {
        stream_decoder_finish(*decoder);
    }
    std::fclose(f);
    return run.out;
}

TEST(StreamDecoder, TheOutputDoesNotDependOnHowTheLowBandComes) {
    struct Case {
        int channels, rate, block_mode;
    };
    std::mt19937 random(4242);
    for (const Case c : {Case{2, 22050, 0}, Case{1, 16000, 1}, Case{2, 44100, 0}, Case{1, 32000, 1}}) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " channels");
        // An odd number of frames, and a last frame cut short.
        std::vector<int16_t> low(std::size_t(c.channels * 20001 + (c.channels - 1)));
        for (int16_t& v : low) v = int16_t(int(random() % 20000) - 10000);
        const Bytes side = varied_stream(c.channels, c.block_mode, 140, random);
        const auto whole = stream_decode(low, side, c.channels, c.rate, Feed::whole, random);
        EXPECT_GT(whole.size(), low.size());
        EXPECT_EQ(stream_decode(low, side, c.channels, c.rate, Feed::pieces, random), whole);
        EXPECT_EQ(stream_decode(low, side, c.channels, c.rate, Feed::stage_apart, random), whole);
    }
}

} // namespace
