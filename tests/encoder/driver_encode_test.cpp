// The encoder driver end to end on short synthetic WAV files: settings and
// their printed lines, low-band rate and length, the low band itself, the
// packets and the statistics, standard output, and the refusals.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "encoder/encode_file.h"
#include "encoder/encoder_settings.h"
#include "side_info/band_params.h"
#include "side_info/packet_format.h"
#include "side_info/side_info_reader.h"

namespace {

using Bytes = std::vector<uint8_t>;

const double PI = std::acos(-1.0);

// Names are fixed and files stay behind after a run, so each test uses its own name prefix and
// removes old files first where their absence matters.
std::string temp_path(const std::string& name) {
    return std::string(ZELTO_BINARY_DIR) + "/driver_test_" + name;
}

// Lowest byte first, as RIFF wants it: the value 0x1234 in 2 bytes becomes 34 12. Bytes above the
// requested count are dropped.
void put_le(Bytes& b, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A 16-bit PCM RIFF WAVE file of `frames` frames; sample(n, c) gives the values.
template <typename Sample>
std::string write_wav(const std::string& name, int rate, int channels, int frames, Sample sample) {
    Bytes b;
    const uint32_t data_bytes = static_cast<uint32_t>(frames) * channels * 2;
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size counts everything after its own field: 44 header bytes less the first 8, plus
    // the samples.
    put_le(b, 36 + data_bytes, 4);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put_le(b, 16, 4);
    // Format code 1 is integer PCM; rate, bytes per second, bytes per frame and bits per sample
    // follow in this fixed order.
    put_le(b, 1, 2);
    put_le(b, channels, 2);
    put_le(b, rate, 4);
    put_le(b, rate * channels * 2, 4);
    put_le(b, channels * 2, 2);
    put_le(b, 16, 2);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    put_le(b, data_bytes, 4);
    // Channels are interleaved frame by frame. The cast to uint16_t keeps the two's complement
    // pattern of negative samples, so -1 is stored as FF FF.
    for (int n = 0; n < frames; ++n)
        for (int c = 0; c < channels; ++c) put_le(b, static_cast<uint16_t>(sample(n, c)), 2);
    const std::string path = temp_path(name);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
    return path;
}

// A file that cannot be opened reads as empty, just like a file of length zero. Tests that must
// tell the two apart use exists().
Bytes read_bytes(const std::string& path) {
    Bytes b;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return b;
    int c;
    while ((c = std::fgetc(f)) != EOF) b.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
    return b;
}

void write_bytes(const std::string& path, const Bytes& b) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

uint32_t le32(const Bytes& b, size_t at) {
    // The fourth byte is widened to unsigned before the shift; as a promoted int, a value of 128
    // or more would be moved into the sign bit.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// The 16-bit samples of a WAV file that the encoder wrote (44-byte header).
std::vector<int16_t> wav_samples(const Bytes& wav) {
    std::vector<int16_t> s;
    // The condition i + 1 < size skips an odd last byte and also makes a file shorter than its
    // header give no samples. The cast to int16_t restores the sign.
    for (size_t i = 44; i + 1 < wav.size(); i += 2) s.push_back(static_cast<int16_t>(wav[i] | wav[i + 1] << 8));
    return s;
}

// Offsets of the packets of a side-info stream and whether each is a
// configuration packet (first sync byte, its length byte fifth).
struct Packet {
    size_t offset;
    bool configuration;
};
std::vector<Packet> packets_of(const Bytes& zt) {
    // Walks the stream by the lengths the packets state themselves, so a wrong length field puts
    // the walk out of step and changes the packet count that the tests compare.
    std::vector<Packet> packets;
    size_t at = 0;
    while (at < zt.size()) {
        const bool configuration = zt[at] == PACKET_SYNC[0];
        // The at() call throws when a configuration packet is cut off before its length byte,
        // which fails the test instead of reading past the end.
        const size_t length = configuration ? zt.at(at + CONFIG_LENGTH_BYTE) : size_t(packet_length_field(zt[at]));
        // A zero length would never move the position forward, so the walk ends there.
        if (length == 0) break;
        packets.push_back({at, configuration});
        at += length;
    }
    return packets;
}

// The result is the low-band sample rate, or -1 when the encoder refuses or fails; messages holds
// what it printed to standard error.
struct EncodeRun {
    int result;
    int side_info_bitrate;
    std::string messages;
};

// Passing a null zt sends the side info to standard output. A band of -1 asks for a half-rate low
// band, while 0..7 keeps the full rate and names the first band to code.
EncodeRun encode(const std::string& in, const std::string& out, const char* zt, int resample, int band,
           SampleFileType type = WAV_S16) {
    // Capturing has to start before the call and be ended once after it; the return statement ends
    // it by fetching the text, so runs can follow one another in a test.
    testing::internal::CaptureStderr();
    const EncodeResult result = encode_file(in.c_str(), out.c_str(), zt, type, resample, band);
    return {result.rate, result.side_info_bitrate, testing::internal::GetCapturedStderr()};
}

// Rounds to the nearest integer, so the value expected from an ideal delay is itself up to half a
// step off the true sine.
int sine(int n, double hz, int rate, double amplitude) {
    return static_cast<int>(std::lround(amplitude * std::sin(2.0 * PI * hz * n / rate)));
}

TEST(EncoderSettings, TableOfRates) {
    struct Case {
        int rate;
        bool resample;
        bool accepted;
        EncoderSettings settings;
    };
    // Rates one hertz off still pass and get the nominal settings, 32001 being treated as 32000.
    // With resampling, 44101 and 48001 are refused, as the two converters are chosen for exactly
    // 44100 and 48000. 32001 passes even then because it needs no converter.
    const Case cases[] = {
        {32000, false, true, {16000, 7, 1, 384, Converter::None}},
        {32001, false, true, {16000, 7, 1, 384, Converter::None}},
        {44100, false, true, {22050, 6, 0, 576, Converter::None}},
        {48000, false, true, {24000, 5, 0, 576, Converter::None}},
        {44100, true, true, {16000, 7, 1, 384, Converter::From44k}},
        {48000, true, true, {16000, 7, 1, 384, Converter::From48k}},
        {32000, true, true, {16000, 7, 1, 384, Converter::None}},
        {32001, true, true, {16000, 7, 1, 384, Converter::None}},
        {44101, false, true, {22050, 6, 0, 576, Converter::None}},
        {44101, true, false, {}},
        {48001, true, false, {}},
        {22050, false, false, {}},
        {22050, true, false, {}},
        {96000, false, false, {}},
        {0, false, false, {}},
    };
    for (const Case& c : cases) {
        EncoderSettings s{};
        ASSERT_EQ(choose_encoder_settings(c.rate, c.resample, s), c.accepted) << c.rate << " " << c.resample;
        // Refused rows carry empty settings, and what the function leaves in s after a refusal is
        // not checked.
        if (!c.accepted) continue;
        EXPECT_EQ(s.base_rate, c.settings.base_rate) << c.rate;
        EXPECT_EQ(s.band_count, c.settings.band_count) << c.rate;
        EXPECT_EQ(s.block_mode, c.settings.block_mode) << c.rate;
        EXPECT_EQ(s.block_length, c.settings.block_length) << c.rate;
        EXPECT_EQ(s.converter, c.settings.converter) << c.rate << " " << c.resample;
    }
}

TEST(EncodeFile, ModesRatesLengthsAndPrintedLines) {
    struct Case {
        int rate, channels, frames, resample, band;
        int low_rate, low_frames, analysed_frames, block_length;
        const char* bands_line;
    };
    // Band edges follow from 256 bins up to half the analysed rate, 16 bins per band and a start
    // at bin 128. At 44100 Hz a band is 1378.125 Hz wide, so bands 2..5 span 13781.25 to 19293.75
    // Hz, printed without the fraction. A first band above the last, as in 7..4, is accepted and
    // still printed.
    const Case cases[] = {
        {32000, 2, 4000, 0, -1, 16000, 2000, 4000, 384,
         "2 audio channels, Zelto bands 0..6 ~= bandwidth 8000..15000 Hz\n"},
        {32000, 2, 4001, 0, 0, 32000, 4001, 4001, 384,
         "2 audio channels, Zelto bands 0..6 ~= bandwidth 8000..15000 Hz\n"},
        {32001, 1, 3001, 0, -1, 16000, 1500, 3001, 384,
         "1 audio channel, Zelto bands 0..6 ~= bandwidth 8000..15000 Hz\n"},
        {44100, 1, 5000, 0, 2, 44100, 5000, 5000, 576,
         "1 audio channel, Zelto bands 2..5 ~= bandwidth 13781..19293 Hz\n"},
        {44100, 2, 5001, 0, -1, 22050, 2500, 5001, 576,
         "2 audio channels, Zelto bands 0..5 ~= bandwidth 11025..19293 Hz\n"},
        {44100, 2, 4410, 1, -1, 16000, 1599, 3199, 384,
         "2 audio channels, Zelto bands 0..6 ~= bandwidth 8000..15000 Hz\n"},
        {48000, 1, 4800, 2, 1, 32000, 3200, 3200, 384,
         "1 audio channel, Zelto bands 1..6 ~= bandwidth 9000..15000 Hz\n"},
        {48000, 2, 6000, 0, 7, 48000, 6000, 6000, 576,
         "2 audio channels, Zelto bands 7..4 ~= bandwidth 22500..19500 Hz\n"},
        {44100, 1, 3000, 0, 6, 44100, 3000, 3000, 576,
         "1 audio channel, Zelto bands 6..5 ~= bandwidth 19293..19293 Hz\n"},
    };
    for (const Case& c : cases) {
        // The second channel has another pitch, 1500 Hz instead of 1000, so the two channels carry
        // different signals.
        const std::string in = write_wav("modes_in.wav", c.rate, c.channels, c.frames,
                                         [&](int n, int ch) { return sine(n, 1000.0 + 500 * ch, c.rate, 8000.0); });
        const std::string out = temp_path("modes_low.wav");
        const std::string zt = temp_path("modes.zt");
        // The resample column is an int and any nonzero value switches conversion on, as the rows
        // with 1 and 2 show.
        const EncodeRun run = encode(in, out, zt.c_str(), c.resample, c.band);
        ASSERT_EQ(run.result, c.low_rate) << run.messages;

        const Bytes low = read_bytes(out);
        ASSERT_GE(low.size(), 44u);
        // In the 44-byte header the sample rate sits at byte 24 and the length of the sample data
        // at byte 40.
        EXPECT_EQ(le32(low, 24), static_cast<uint32_t>(c.low_rate));
        EXPECT_EQ(le32(low, 40), static_cast<uint32_t>(c.low_frames * c.channels * 2)) << c.rate << " " << c.band;

        // Only complete blocks of the analysed signal (after conversion) count.
        const long blocks = c.analysed_frames / c.block_length;
        const Bytes side = read_bytes(zt);
        // Blocks are counted at the analysed rate, which is twice the low-band rate when band is
        // -1. The first row has 10 blocks, so 3840 / (16000 * 2) = 0.12 seconds.
        const double seconds = static_cast<double>(c.block_length) * blocks / (c.low_rate * (c.band < 0 ? 2.0 : 1.0));
        // Adding 0.5 before the cast rounds to the nearest integer. The printed line and the
        // returned bitrate must both match this value exactly.
        const int bitrate = static_cast<int>(8.0 * side.size() / seconds + 0.5);
        char stats[128];
        std::snprintf(stats, sizeof stats, "Wrote %2.1f seconds (%ld blocks) at %d bits/s\n", seconds, blocks, bitrate);
        char io[160];
        std::snprintf(io, sizeof io, " Input file is 16 linear bits @ %d Hz\nOutput file is 16 linear bits @ %d Hz\n",
                      c.rate, c.low_rate);
        // The whole text is compared, so an additional line or a changed order fails as well as a
        // wrong number.
        EXPECT_EQ(run.messages, std::string("Encode\n") + io + c.bands_line + stats);
        EXPECT_EQ(run.side_info_bitrate, bitrate);
        EXPECT_EQ(packets_of(side).size(), static_cast<size_t>(blocks));
    }
}

TEST(EncodeFile, LowBandIsTheDelayedFilteredSource) {
    // Full rate, band 7 at 32 kHz: a 1 kHz sine of fractional amplitude passes
    // unchanged but for the 50-frame lag, to within one step of rounding.
    const std::string in = write_wav("pass_in.wav", 32000, 1, 3000, [](int n, int) { return sine(n, 1000.0, 32000, 20000.0); });
    const std::string out = temp_path("pass_low.wav");
    const std::string zt = temp_path("pass.zt");
    ASSERT_EQ(encode(in, out, zt.c_str(), 0, 7).result, 32000);
    const std::vector<int16_t> low = wav_samples(read_bytes(out));
    // The output is as long as the source and not extended by the lag, so the last 50 source
    // frames have no counterpart in it.
    ASSERT_EQ(low.size(), 3000u);
    // The first 200 frames are skipped because the filter starts from silence and its output there
    // is not yet the plain delayed sine.
    for (int n = 200; n < 3000; ++n) EXPECT_NEAR(low[n], sine(n - 50, 1000.0, 32000, 20000.0), 1.0) << n;

    // Half rate: frame m of the low band is the source around frame 2m + 1 - 84.
    ASSERT_EQ(encode(in, out, zt.c_str(), 0, -1).result, 16000);
    const std::vector<int16_t> half = wav_samples(read_bytes(out));
    ASSERT_EQ(half.size(), 1500u);
    // Frame 200, for example, is compared with source frame 2 * 200 + 1 - 84 = 317. The wider
    // tolerance allows two steps of error.
    for (int m = 200; m < 1500; ++m) EXPECT_NEAR(half[m], sine(2 * m + 1 - 84, 1000.0, 32000, 20000.0), 2.0) << m;
}

TEST(EncodeFile, FullScaleClipsToTheSixteenBitRange) {
    // A full-scale square wave overshoots in the low-pass: clipped, not wrapped.
    const std::string in = write_wav("clip_in.wav", 32000, 1, 2000, [](int n, int) { return (n / 40) % 2 ? -32768 : 32767; });
    const std::string out = temp_path("clip_low.wav");
    const std::string zt = temp_path("clip.zt");
    ASSERT_EQ(encode(in, out, zt.c_str(), 0, 0).result, 32000);
    const std::vector<int16_t> low = wav_samples(read_bytes(out));
    int high = 0, lowest = 0;
    for (int16_t v : low) {
        high += v == 32767;
        lowest += v == -32768;
    }
    // Both limits must be reached, otherwise the wrap check below would pass without testing
    // anything.
    EXPECT_GT(high, 0);
    EXPECT_GT(lowest, 0);
    // A sum that wrapped would jump from 32767 to a strongly negative value within one frame. The
    // filtered edges are too slow for that.
    for (size_t n = 100; n + 1 < low.size(); ++n)
        EXPECT_FALSE(low[n] == 32767 && low[n + 1] < -30000) << n;
}

TEST(EncodeFile, ConfigurationEverySixtySixBlocks) {
    // 32 kHz mono full rate: 140 blocks of 384 frames and a partial block.
    const std::string in = write_wav("config_in.wav", 32000, 1, 140 * 384 + 100,
                                     [](int n, int) { return sine(n, 11000.0, 32000, 3000.0) + sine(n, 500.0, 32000, 3000.0); });
    const std::string out = temp_path("config_low.wav");
    const std::string zt = temp_path("config.zt");
    const EncodeRun run = encode(in, out, zt.c_str(), 0, 0);
    ASSERT_EQ(run.result, 32000);
    const std::vector<Packet> packets = packets_of(read_bytes(zt));
    ASSERT_EQ(packets.size(), 140u);
    // Blocks 0, 66 and 132 carry the configuration. The first one has to, since a reader knows
    // nothing before it.
    for (size_t b = 0; b < packets.size(); ++b) EXPECT_EQ(packets[b].configuration, b % 66 == 0) << b;
    EXPECT_NE(run.messages.find("(140 blocks)"), std::string::npos) << run.messages;
}

// Every packet of a side-info file, as the reader sees it.
std::vector<BandParams> read_packets(const std::string& path) {
    std::vector<BandParams> blocks;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return blocks;
    // The record lives outside the loop, so each packet is read on top of the values left by the
    // one before it.
    BandParams params{};
    for (;;) {
        // Looking one byte ahead tells a proper end of file from a packet that fails to read. The
        // byte goes back so that the reader sees the packet whole.
        const int c = std::fgetc(f);
        if (c == EOF) break;
        std::ungetc(c, f);
        // A read error ends the list early; callers notice because they check the number of
        // blocks.
        if (read_side_info(f, params) != 0) break;
        blocks.push_back(params);
    }
    std::fclose(f);
    return blocks;
}

TEST(EncodeFile, AnalysisSeesTheSourceThroughTheDelays) {
    // 32 kHz mono, half rate: the analysis lags by 2220 frames, the quarter
    // energies by 1110 filter calls (2220 frames) plus the splitter's 84, so
    // a 12 kHz burst from frame S shows up at frame S + 2304: block 10
    // (frames 3840..4223) quarter 2 for S = 1776, one quarter later or two
    // earlier as S moves.
    struct Case {
        int start, block, slot;
    };
    // A quarter is 384 / 4 = 96 frames. Start 1776 arrives at 4080, which is 240 frames into block
    // 10 and so in the middle of quarter 2. The other two starts land in the middle of quarters 3
    // and 0, as far from a boundary as possible.
    for (const Case c : {Case{1776, 10, 2}, Case{1776 + 96, 10, 3}, Case{1776 - 192, 10, 0}}) {
        const std::string in = write_wav("burst_in.wav", 32000, 1, 16 * 384, [&](int n, int) {
            return n < c.start ? 0 : sine(n, 12000.0, 32000, 8000.0);
        });
        const std::string out = temp_path("burst_low.wav");
        const std::string zt = temp_path("burst.zt");
        ASSERT_EQ(encode(in, out, zt.c_str(), 0, -1).result, 16000);
        const std::vector<BandParams> blocks = read_packets(zt);
        ASSERT_EQ(blocks.size(), 16u);
        for (int b = 0; b < 16; ++b) {
            // The burst lasts to the end of the file, so its start is the one transient expected,
            // and every other block must report none.
            EXPECT_EQ(blocks[b].transient, b == c.block ? 1 : 0) << "start " << c.start << " block " << b;
            if (b == c.block) {
                EXPECT_EQ(blocks[b].transient_slot, c.slot) << c.start;
            }
        }
    }

    // A steady tone at bin 128 + 40 (10.5 kHz): absent while the delayed
    // signal is silence (blocks 0..4 end before frame 2220), then in a slot
    // of every block that sees it whole.
    const std::string in = write_wav("tone_in.wav", 32000, 1, 16 * 384, [](int n, int) { return sine(n, 10500.0, 32000, 6000.0); });
    const std::string out = temp_path("tone_low.wav");
    const std::string zt = temp_path("tone.zt");
    ASSERT_EQ(encode(in, out, zt.c_str(), 0, -1).result, 16000);
    const std::vector<BandParams> blocks = read_packets(zt);
    ASSERT_EQ(blocks.size(), 16u);
    // Blocks 5 and 6 are left unchecked: the tone enters the delayed signal at frame 2220, inside
    // block 5 (frames 1920..2303).
    for (int b = 0; b < 16; ++b) {
        int at_40 = 0, on = 0;
        for (int slot = 0; slot < TONE_SLOTS; ++slot) {
            on += blocks[b].tone_on[slot];
            at_40 += blocks[b].tone_on[slot] && blocks[b].tone_pos[slot] == 40;
        }
        if (b <= 4) {
            EXPECT_EQ(on, 0) << b;
        }
        if (b >= 7) {
            // Exactly one slot must hold it; the slot number is free, and other tones may be
            // present.
            EXPECT_EQ(at_40, 1) << b;
        }
    }
}

TEST(EncodeFile, ShortSourceWritesNoPacketAndRateZero) {
    // 500 frames are fewer than one block of 576, so nothing is analysed.
    const std::string in = write_wav("short_in.wav", 44100, 2, 500, [](int n, int) { return n; });
    const std::string out = temp_path("short_low.wav");
    const std::string zt = temp_path("short.zt");
    const EncodeRun run = encode(in, out, zt.c_str(), 0, -1);
    // This counts as success: the rate is returned as usual, and the bitrate is 0 where bytes over
    // zero seconds would have no value.
    EXPECT_EQ(run.result, 22050);
    EXPECT_NE(run.messages.find("Wrote 0.0 seconds (0 blocks) at 0 bits/s\n"), std::string::npos) << run.messages;
    EXPECT_EQ(run.side_info_bitrate, 0);
    EXPECT_TRUE(read_bytes(zt).empty());
    // The low band is still written in full: 500 / 2 = 250 frames of 2 channels with 2 bytes each.
    EXPECT_EQ(le32(read_bytes(out), 40), 250u * 2 * 2);
}

TEST(EncodeFile, StandardOutputCarriesTheSameStreamAndStaysOpen) {
    const std::string in = write_wav("stdout_in.wav", 48000, 2, 6000,
                                     [](int n, int c) { return sine(n, 15000.0 + 1000 * c, 48000, 5000.0); });
    const std::string out = temp_path("stdout_low.wav");
    const std::string zt = temp_path("stdout_file.zt");
    const EncodeRun to_file = encode(in, out, zt.c_str(), 0, -1);
    ASSERT_EQ(to_file.result, 24000);

    const std::string captured = temp_path("stdout_captured.zt");
    // Text already buffered for the real standard output has to leave before the descriptor
    // changes, or it would land in the captured stream.
    std::fflush(stdout);
    const int saved = dup(fileno(stdout));
    std::FILE* sink = std::fopen(captured.c_str(), "wb");
    // Checked before the switch, because a failed ASSERT returns at once and would leave standard
    // output redirected.
    ASSERT_NE(sink, nullptr);
    dup2(fileno(sink), fileno(stdout));
    const EncodeRun to_stdout = encode(in, out, nullptr, 0, -1);
    // The buffered rest of the stream must be flushed while the descriptor still points at the
    // capture file; after the next line it would go to the real output.
    std::fflush(stdout);
    dup2(saved, fileno(stdout));
    close(saved);
    std::fclose(sink);

    // Comparisons wait until standard output is restored, so that their failure messages do not
    // end up in the captured file.
    EXPECT_EQ(to_stdout.result, 24000);
    EXPECT_EQ(read_bytes(captured), read_bytes(zt));
    EXPECT_EQ(to_stdout.messages, to_file.messages);
    // Printing an empty string to a closed stream would fail, so this shows that the encoder did
    // not close standard output.
    EXPECT_GE(std::fprintf(stdout, "%s", ""), 0);
    EXPECT_EQ(std::ferror(stdout), 0);
}

TEST(EncodeFile, RefusalsLeaveNothingBehind) {
    const std::string good = write_wav("refuse_good.wav", 32000, 1, 1000, [](int n, int) { return n; });
    const std::string slow = write_wav("refuse_22k.wav", 22050, 1, 1000, [](int n, int) { return n; });
    const std::string three = write_wav("refuse_3ch.wav", 32000, 3, 1000, [](int n, int) { return n; });
    const std::string missing = temp_path("refuse_missing.wav");
    const std::string out = temp_path("refuse_low.wav");
    const std::string zt = temp_path("refuse.zt");
    struct Case {
        std::string in;
        int resample, band;
        std::string message; // the last line printed
    };
    // Each row names the end of the output, since the reader may print further details before it.
    const Case cases[] = {
        {slow, 0, -1, "Sample rate 22050 is not in (32000, 44100, 48000)\n"},
        {slow, 1, -1, "Sample rate 22050 is not in (32000, 44100, 48000)\n"},
        // The reader names what the file holds and how to convert it.
        {three, 0, -1, "16-bit PCM, 3 channels (only 1 or 2 channels supported)\n"
                       "Convert it to 16-bit PCM with: sox in.wav -b 16 -c 2 out.wav\n"
                       "Couldn't read sample header.\nCouldn't read sample header\n"},
        {missing, 0, -1, "Couldn't open \"" + missing + "\" for reading\n"},
        {good, 0, 8, "Band 8 is not in 0..7\n"},
    };
    for (const Case& c : cases) {
        // Files from an earlier run are removed first, so that the checks for absence speak about
        // this run.
        std::remove(out.c_str());
        std::remove(zt.c_str());
        const EncodeRun run = encode(c.in, out, zt.c_str(), c.resample, c.band);
        EXPECT_EQ(run.result, -1);
        // Without this guard a shorter output would make the subtraction below wrap around, and
        // substr would throw.
        ASSERT_GE(run.messages.size(), c.message.size());
        EXPECT_EQ(run.messages.substr(run.messages.size() - c.message.size()), c.message) << run.messages;
        EXPECT_FALSE(exists(out)) << c.message;
        EXPECT_FALSE(exists(zt)) << c.message;
    }
}

TEST(EncodeFile, NeverTruncatesTheSource) {
    const std::string in = write_wav("same_in.wav", 32000, 1, 1000, [](int n, int) { return n; });
    const Bytes before = read_bytes(in);
    const std::string other = temp_path("same_other");
    // The same file under another name counts too.
    const std::string link = temp_path("same_link.wav");
    std::remove(link.c_str());
    // A hard link is a second name for the same file, so comparing path strings would not
    // recognise it.
    ASSERT_EQ(::link(in.c_str(), link.c_str()), 0);
    // The first pair makes the source the low-band output, the second reaches it through the link
    // as the side-info output.
    for (const auto& [o, z] : {std::pair{in, other}, std::pair{other, link}}) {
        std::remove(other.c_str());
        const EncodeRun run = encode(in, o, z.c_str(), 0, -1);
        EXPECT_EQ(run.result, -1);
        // The message must name the offending path as it was passed in, so for the second pair
        // that is the link and not the source.
        const std::string target = o == in ? o : z;
        EXPECT_NE(run.messages.find("Output file \"" + target + "\" is the input file\n"), std::string::npos)
            << run.messages;
        EXPECT_EQ(read_bytes(in), before);
        // The other output is harmless on its own but must not be created either.
        EXPECT_FALSE(exists(other));
    }
}

TEST(EncodeFile, RefusesOneFileForBothOutputs) {
    const std::string in = write_wav("both_in.wav", 32000, 1, 1000, [](int n, int) { return n; });
    const std::string out = temp_path("both_out");
    const std::string link = temp_path("both_link");
    const std::string fresh = temp_path("both_fresh");
    // The additional "/./" leads to the same file as temp_path("both_fresh"). As that file does
    // not exist yet, there are no two existing files to compare, only two spellings.
    const std::string fresh_otherwise = std::string(ZELTO_BINARY_DIR) + "/./driver_test_both_fresh";
    std::remove(out.c_str());
    std::remove(link.c_str());
    std::remove(fresh.c_str());
    const Bytes kept = {'k', 'e', 'e', 'p'};
    // Four known bytes make a truncated or overwritten file easy to tell from an untouched one.
    write_bytes(out, kept);
    ASSERT_EQ(::link(out.c_str(), link.c_str()), 0);
    // One existing file under one or two names, and one new file spelled two ways.
    for (const auto& [o, zt] : {std::pair{out, out}, std::pair{out, link}, std::pair{fresh, fresh_otherwise}}) {
        const EncodeRun run = encode(in, o, zt.c_str(), 0, -1);
        EXPECT_EQ(run.result, -1);
        EXPECT_NE(run.messages.find("Side-info file \"" + zt + "\" is the low-band file\n"), std::string::npos)
            << run.messages;
        EXPECT_EQ(read_bytes(out), kept) << "an existing file stays as it was";
        EXPECT_FALSE(exists(fresh));
    }
}

TEST(EncodeFile, OutputsThatCannotBeOpenedOrWritten) {
    const std::string in = write_wav("unwritable_in.wav", 32000, 1, 3000, [](int n, int) { return sine(n, 9000.0, 32000, 9000.0); });
    const std::string out = temp_path("unwritable_low.wav");
    // The directory is never created, so opening this path for writing fails.
    const std::string no_dir = temp_path("no_such_dir/x");

    EncodeRun run = encode(in, no_dir, nullptr, 0, -1);
    EXPECT_EQ(run.result, -1);
    EXPECT_NE(run.messages.find("Couldn't open \"" + no_dir + "\" for writing\n"), std::string::npos);

    // The side-info file cannot be created or written: a low-band file of
    // that name keeps what it held, and no new one appears.
    const Bytes kept = {'k', 'e', 'e', 'p'};
    // The two paths fail at different moments: the first cannot be opened, while /dev/full opens
    // normally and then reports a full disk on writing.
    for (const std::string& zt : {no_dir, std::string("/dev/full")}) {
        SCOPED_TRACE(zt);
        if (zt == "/dev/full" && access("/dev/full", W_OK) != 0) continue;
        // Each path runs twice, first with no low-band file, where none may remain, then with an
        // existing one, whose bytes must survive.
        std::remove(out.c_str());
        run = encode(in, out, zt.c_str(), 0, -1);
        EXPECT_EQ(run.result, -1);
        EXPECT_FALSE(exists(out));
        write_bytes(out, kept);
        run = encode(in, out, zt.c_str(), 0, -1);
        EXPECT_EQ(run.result, -1);
        // The message depends on the moment of failure: opening fails for the missing directory,
        // writing for the full device.
        EXPECT_NE(run.messages.find(zt == no_dir ? "Couldn't open \"" + no_dir + "\" for writing\n"
                                                 : std::string("Couldn't write \"/dev/full\"\n")),
                  std::string::npos)
            << run.messages;
        EXPECT_EQ(read_bytes(out), kept);
    }

    // So is one under the low band: named, no trailer is attempted, and no
    // side-info file appears.
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    const std::string side = temp_path("unwritable_side.zt");
    std::remove(side.c_str());
    run = encode(in, "/dev/full", side.c_str(), 0, -1);
    // The side info could have been written here, yet it must not outlive a failed low band.
    EXPECT_FALSE(exists(side));
    EXPECT_EQ(run.result, -1);
    EXPECT_NE(run.messages.find("Couldn't write \"/dev/full\"\n"), std::string::npos) << run.messages;
    EXPECT_EQ(run.messages.find("footer"), std::string::npos) << run.messages;
}

} // namespace
