// The side-info reader: what it refuses and how much of the stream a refusal
// consumes, streams cut short, and the values a configuration packet sets.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "side_info/side_info_reader.h"
#include "side_info/side_info_writer.h"

namespace {

using Bytes = std::vector<int>;

std::FILE* file_with(const Bytes& bytes) {
    std::FILE* f = std::tmpfile();
    for (int b : bytes)
        std::fputc(b, f);
    std::rewind(f);
    return f;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The fields a refused packet must leave alone: all but the two that hold the
// length byte of a configuration packet.
bool same_except_length_byte(BandParams a, BandParams b) {
    a.reserved = b.reserved;
    a.config_length = b.config_length;
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Mono, two bands, quantization 0, tone 2 at 33 with level 5, bands 10 and 20.
const Bytes CONFIG = {0xD6, 0x53, 0xD6, 0xFD, 0x0A, 0x41, 0x04, 0x84, 0x52, 0x94};

// Packets the reader refuses, each after a valid configuration packet, with
// how many of their bytes the refusal consumes.
struct RefusedCase {
    const char* what;
    Bytes bad;
    long consumed;
};
const RefusedCase REFUSED[] = {
    {"broken sync, last byte", {0xD6, 0x53, 0xD6, 0xFC, 0x07, 0x01, 0x40}, 4},
    {"broken sync, first byte", {0xD6, 0x00, 0xD6, 0xFD, 0x07, 0x01, 0x40}, 4},
    {"wrong sequence", {0x82, 0x00}, 1},
    {"sequence bits 3", {0xFF, 0x00}, 1},
    {"sequence 0 after a configuration", {0x02, 0x00}, 1},
    {"change length 0", {0x40, 0x00}, 1},
    {"configuration length 4", {0xD6, 0x53, 0xD6, 0xFD, 0x04, 0x01, 0x40}, 5},
    {"configuration length 0 with reserved bits", {0xD6, 0x53, 0xD6, 0xFD, 0xC0}, 5},
    {"quantization 3", {0xD6, 0x53, 0xD6, 0xFD, 0x07, 0x19, 0x40}, 7},
    {"three channels", {0xD6, 0x53, 0xD6, 0xFD, 0x07, 0x03, 0x40}, 7},
    {"seven channels, long packet",
     {0xD6, 0x53, 0xD6, 0xFD, 0x0C, 0xE7, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
     12},
};

TEST(StreamReader, RefusedPacketsKeepTheRecordAndConsumeWhatTheyRead) {
    for (const RefusedCase& c : REFUSED) {
        SCOPED_TRACE(c.what);
        // The packet after the refused one must still read: only what the
        // refusal consumed is gone.
        std::FILE* f = file_with(concat({CONFIG, c.bad, {0x42, 0x00}}));
        BandParams p{};
        ASSERT_EQ(read_side_info(f, p), ZELTO_OK);
        const BandParams before = p;
        const long start = std::ftell(f);
        EXPECT_EQ(read_side_info(f, p), ZELTO_PACKET_REJECTED);
        EXPECT_EQ(std::ftell(f) - start, c.consumed);
        EXPECT_TRUE(same_except_length_byte(p, before));
        std::fseek(f, start + static_cast<long>(c.bad.size()), SEEK_SET);
        EXPECT_EQ(read_side_info(f, p), ZELTO_OK);
        EXPECT_EQ(p.packet_counter, 2);
        std::fclose(f);
    }
}

// The in-memory form reads as the file form does: packet by packet, the same
// result, the same record and the same bytes consumed, up to a read past the
// end. Streams: each refused packet between valid ones, packets cut short
// (a configuration, a change packet, a sync sequence), and no bytes at all.
TEST(StreamReader, BytesReadAsAFileHoldingThem) {
    std::vector<std::pair<std::string, Bytes>> streams;
    for (const RefusedCase& c : REFUSED)
        streams.emplace_back(c.what, concat({CONFIG, c.bad, {0x42, 0x00}}));
    streams.emplace_back("configuration cut short", Bytes(CONFIG.begin(), CONFIG.begin() + 7));
    streams.emplace_back("change packet cut short", concat({CONFIG, {0x43, 0x21}}));
    streams.emplace_back("sync sequence cut short", concat({CONFIG, {0xD6, 0x53}}));
    streams.emplace_back("no bytes", Bytes{});
    for (const auto& [what, stream] : streams) {
        SCOPED_TRACE(what);
        std::FILE* f = file_with(stream);
        const std::vector<std::uint8_t> held(stream.begin(), stream.end());
        SideInfoBytes bytes{held.data(), held.size(), 0};
        BandParams from_file{};
        BandParams from_bytes{};
        for (int packet = 0; packet < 8; ++packet) {
            SCOPED_TRACE(packet);
            const zelto_status file_result = read_side_info(f, from_file);
            EXPECT_EQ(read_side_info_bytes(bytes, from_bytes), file_result);
            EXPECT_EQ(bytes.position, static_cast<std::size_t>(std::ftell(f)));
            EXPECT_EQ(std::memcmp(&from_bytes, &from_file, sizeof from_file), 0);
            if (bytes.position == held.size() && file_result == ZELTO_PACKET_REJECTED) break;
        }
        EXPECT_EQ(bytes.position, held.size());
        std::fclose(f);
    }
}

TEST(StreamReader, EmptyStreamAndStreamEndAreRefused) {
    std::FILE* empty = file_with({});
    BandParams p{};
    EXPECT_EQ(read_side_info(empty, p), ZELTO_PACKET_REJECTED);
    EXPECT_EQ(read_side_info(empty, p), ZELTO_PACKET_REJECTED);
    std::fclose(empty);

    // At the end of a stream, whatever the sequence number, 0xFF is refused.
    std::FILE* f = file_with(concat({CONFIG, {0x42, 0x00}, {0x82, 0x00}}));
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(read_side_info(f, p), ZELTO_OK);
    EXPECT_EQ(p.packet_counter, 0);
    EXPECT_EQ(read_side_info(f, p), ZELTO_PACKET_REJECTED);
    std::fclose(f);
}

TEST(StreamReader, ConfigurationPacketValues) {
    // A record that held other values: transient_slot survives a packet
    // without a transient; everything else is set afresh.
    BandParams p{};
    p.transient_slot = 3;
    p.transient = 1;
    p.tone_pos[0] = 77;
    p.tone_level[0][0] = 12;
    p.band_level[0][5] = 40;
    p.band_level[1][1] = 40;
    p.packet_counter = 2;
    Bytes reserved_set = CONFIG;
    reserved_set[4] |= 0x80;
    std::FILE* f = file_with(reserved_set);
    ASSERT_EQ(read_side_info(f, p), ZELTO_OK);
    std::fclose(f);
    EXPECT_EQ(p.reserved, 2);
    EXPECT_EQ(p.config_length, 10);
    EXPECT_EQ(p.band_count, 2);
    EXPECT_EQ(p.quantization, 0);
    EXPECT_EQ(p.level_step, 4);
    EXPECT_EQ(p.channels, 1);
    EXPECT_EQ(p.block_mode, 0);
    EXPECT_EQ(p.transient, 0);
    EXPECT_EQ(p.transient_slot, 3);
    EXPECT_EQ(p.packet_counter, 1);
    const int on[] = {0, 0, 1, 0};
    const int pos[] = {0, 0, 33, 0};
    const int level[] = {0, 0, 20, 0};
    for (int k = 0; k < TONE_SLOTS; ++k) {
        EXPECT_EQ(p.tone_on[k], on[k]) << k;
        EXPECT_EQ(p.tone_pos[k], pos[k]) << k;
        EXPECT_EQ(p.tone_level[0][k], level[k]) << k;
    }
    const int bands[] = {40, 80, 0, 0, 0, 0, 0, 0};
    for (int j = 0; j < NOISE_BANDS; ++j) {
        EXPECT_EQ(p.band_level[0][j], bands[j]) << j;
        if (j >= 2) {
            EXPECT_EQ(p.band_level[1][j], 0) << j;
        }
    }
}

// Reading a stream cut at every byte of a packet gives what reading the
// packet with all-ones in place of the missing bytes gives, and then the
// stream's end is refused.
TEST(StreamReader, PacketCutShortDecodesFromAllOnes) {
    // Stereo, three bands, quantization 1, two tones; then one change packet.
    BandParams w{};
    w.channels = 2;
    w.band_count = 3;
    w.quantization = 1;
    w.tone_on[0] = w.tone_on[3] = 1;
    w.tone_pos[0] = 5;
    w.tone_pos[3] = 120;
    w.tone_level[1][3] = 70;
    w.band_level[0][2] = 33;
    std::FILE* out = std::tmpfile();
    write_side_info(out, w, 1);
    const long config_end = std::ftell(out);
    w.tone_pos[0] = 90;
    w.band_level[1][0] = 60;
    w.transient = 3;
    w.transient_slot = 1;
    write_side_info(out, w, 0);
    const long stream_end = std::ftell(out);
    std::rewind(out);
    Bytes stream;
    for (long i = 0; i < stream_end; ++i)
        stream.push_back(std::fgetc(out));
    std::fclose(out);

    for (long cut = 1; cut < stream_end; ++cut) {
        if (cut == config_end) continue;
        SCOPED_TRACE(cut);
        Bytes padded = stream;
        const long packet_end = cut < config_end ? config_end : stream_end;
        for (long i = cut; i < packet_end; ++i)
            padded[i] = 0xFF;
        padded.resize(packet_end);
        std::FILE* whole = file_with(padded);
        std::FILE* short_file = file_with(Bytes(stream.begin(), stream.begin() + cut));
        BandParams expected{};
        BandParams got{};
        int expected_result = ZELTO_OK;
        int got_result = ZELTO_OK;
        while (expected_result == ZELTO_OK && got_result == ZELTO_OK &&
               std::ftell(whole) < packet_end) {
            expected_result = read_side_info(whole, expected);
            got_result = read_side_info(short_file, got);
        }
        EXPECT_EQ(got_result, expected_result);
        EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0);
        EXPECT_EQ(read_side_info(short_file, got), ZELTO_PACKET_REJECTED);
        std::fclose(whole);
        std::fclose(short_file);
    }
}

TEST(StreamReader, ChangePacketsDecodeWhatTheirBytesSay) {
    // A change packet shorter than its fields: the bits past its bytes are
    // zero, so each band reads prefix "0000" and suffix 0, a change of +8.
    std::FILE* f = file_with(concat({CONFIG, {0x41}, {0x83, 0x00, 0x00}}));
    BandParams p{};
    ASSERT_EQ(read_side_info(f, p), ZELTO_OK);
    ASSERT_EQ(read_side_info(f, p), ZELTO_OK);
    EXPECT_EQ(p.band_level[0][0], 40 + 32);
    EXPECT_EQ(p.band_level[0][1], 80 + 32);
    EXPECT_EQ(p.tone_on[2], 0);
    EXPECT_EQ(p.tone_pos[2], 33);
    EXPECT_EQ(p.tone_level[0][2], 0);
    EXPECT_EQ(read_side_info(f, p), ZELTO_OK);
    std::fclose(f);

    // Before any configuration packet a change packet with sequence 0 decodes
    // its flags and positions only: transient 1 in slot 2, tone 1 on at +5.
    std::FILE* g = file_with({0x03, 0xC8, 0x90});
    BandParams q{};
    ASSERT_EQ(read_side_info(g, q), ZELTO_OK);
    EXPECT_EQ(q.transient, 1);
    EXPECT_EQ(q.transient_slot, 2);
    EXPECT_EQ(q.tone_on[1], 1);
    EXPECT_EQ(q.tone_pos[1], 5);
    EXPECT_EQ(q.tone_level[0][1], 0);
    EXPECT_EQ(q.packet_counter, 1);
    std::fclose(g);
}

// Arbitrary bytes, often behind a valid start: every read ends in ZELTO_OK
// or ZELTO_PACKET_REJECTED, consumes at most one packet, and leaves a record the decoder can index.
TEST(StreamReader, ArbitraryBytesKeepTheRecordInRange) {
    const uint32_t seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    for (int run = 0; run < 1500; ++run) {
        Bytes bytes = run % 2 == 0 ? CONFIG : Bytes{};
        const int extra = std::uniform_int_distribution<int>(0, 90)(rng);
        for (int i = 0; i < extra; ++i) {
            int b = std::uniform_int_distribution<int>(0, 255)(rng);
            if (b % 7 == 0) b = b % 2 == 0 ? 0xD6 : 0x40 | (b & 0x3F); // framing bytes
            bytes.push_back(b);
        }
        std::FILE* f = file_with(bytes);
        BandParams p{};
        for (long at = 0; at < static_cast<long>(bytes.size());) {
            const int result = read_side_info(f, p);
            ASSERT_TRUE(result == ZELTO_OK || result == ZELTO_PACKET_REJECTED);
            const long now = std::ftell(f);
            ASSERT_GT(now, at);
            ASSERT_LE(now - at, 63);
            at = now;
            ASSERT_TRUE(p.channels >= 0 && p.channels <= MAX_CHANNELS);
            ASSERT_TRUE(p.quantization >= 0 && p.quantization <= 2);
            ASSERT_TRUE(p.packet_counter >= 0 && p.packet_counter <= 2);
            for (int k = 0; k < TONE_SLOTS; ++k)
                ASSERT_TRUE(p.tone_pos[k] >= 0 && p.tone_pos[k] <= 127);
            for (int c = 0; c < MAX_CHANNELS; ++c)
                for (int j = p.band_count; j < NOISE_BANDS; ++j)
                    ASSERT_EQ(p.band_level[c][j], 0);
        }
        std::fclose(f);
    }
}

} // namespace
