// The side-info writer: packet bytes for known records, the delta code, level
// clamping, the writer's memory and the level quantizer.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "side_info/delta_code.h"
#include "side_info/side_info_reader.h"
#include "side_info/side_info_writer.h"

namespace {

using Bytes = std::vector<int>;

// Collects what write_side_info appends, packet by packet.
class PacketSink {
  public:
    PacketSink() : file_(std::tmpfile()) {}
    ~PacketSink() { std::fclose(file_); }
    // The destructor closes the file, so a copy would close the same one twice.
    PacketSink(const PacketSink&) = delete;
    PacketSink& operator=(const PacketSink&) = delete;

    Bytes write(BandParams& p, int configuration, int* result = nullptr) {
        const long before = std::ftell(file_);
        // Starts from 0 for each packet, so the count can be held against the growth of the file.
        // A refused packet has to leave both at zero.
        long counted = 0;
        const int r = write_side_info(file_, p, configuration, &counted);
        if (result != nullptr) *result = r;
        const long after = std::ftell(file_);
        EXPECT_EQ(counted, after - before) << "bytes_written disagrees with the stream";
        // The stream is used for writing and reading, and stdio asks for a repositioning between
        // the two. The seek back to the end below lets the next packet append.
        std::fseek(file_, before, SEEK_SET);
        Bytes out;
        for (long i = before; i < after; ++i)
            out.push_back(std::fgetc(file_));
        std::fseek(file_, 0, SEEK_END);
        return out;
    }

    // The sink still owns the file, so callers must not close it. Writing through the sink
    // afterwards would start at the front and overwrite packets, so the tests finish their writes
    // first.
    std::FILE* rewound() {
        std::rewind(file_);
        return file_;
    }

  private:
    std::FILE* file_;
};

std::string bits_of(const PacketBitWriter& w) {
    std::string s;
    // Bits fill each byte from the top: bit 9 is bit 6 of byte 1.
    for (int i = 0; i < w.bits_used; ++i)
        s += (w.bytes[i >> 3] >> (7 - (i & 7))) & 1 ? '1' : '0';
    return s;
}

BandParams mono(int band_count, int quantization, int block_mode) {
    // The zeroed record matters beyond the fields set here, as it also clears the writer's memory
    // and the packet counter.
    BandParams p{};
    p.channels = 1;
    p.band_count = band_count;
    p.quantization = quantization;
    p.block_mode = block_mode;
    return p;
}

TEST(StreamWriter, SmallestConfigurationAndItsChangePackets) {
    PacketSink sink;
    BandParams p = mono(0, 0, 1);
    EXPECT_EQ(sink.write(p, 1), (Bytes{0xD6, 0x53, 0xD6, 0xFD, 0x07, 0x01, 0x40}));
    EXPECT_EQ(p.packet_counter, 1);
    // The low six bits are the packet length, here 2, and the top two run 1, 2, 0 and round again:
    // 0x42, 0x82, 0x02.
    const Bytes firsts = {0x42, 0x82, 0x02, 0x42, 0x82};
    for (int first : firsts)
        EXPECT_EQ(sink.write(p, 0), (Bytes{first, 0x00}));
    // A configuration packet restarts the sequence.
    sink.write(p, 1);
    EXPECT_EQ(sink.write(p, 0), (Bytes{0x42, 0x00}));
}

TEST(StreamWriter, DeltaCodeBitPatterns) {
    struct Case {
        int table;
        int d;
        const char* bits;
    };
    // Each code is a class prefix (1, 01, 001, 0001 or 0000), a sign bit and the offset from the
    // lowest value of that half of the class. In table 0, -9 is "0000 1 1111", 15 above -24, and
    // 23 is "0000 0 1111", 15 above 8. Values outside the table wrap first: in table 2, 100
    // becomes -92 and is sent as "0000 1 000100", 4 above -96.
    const Case cases[] = {
        {0, 0, "10"},           {0, -1, "11"},
        {0, 1, "010"},          {0, -2, "011"},
        {0, 5, "0001001"},      {0, -5, "0001111"},
        {0, 23, "000001111"},   {0, -24, "000010000"},
        {0, -9, "000011111"},   {0, 24, "000010000"},
        {0, -47, "010"},        {0, 47, "11"},
        {1, 1, "101"},          {1, -2, "110"},
        {1, 47, "0000011111"},  {1, -48, "0000100000"},
        {1, 48, "0000100000"},  {2, 3, "1011"},
        {2, -4, "1100"},        {2, 60, "00000011100"},
        {2, 95, "00000111111"}, {2, -96, "00001000000"},
        {2, -28, "000110100"},  {2, 100, "00001000100"},
    };
    for (const Case& c : cases) {
        PacketBitWriter w;
        put_delta(w, c.d, c.table);
        EXPECT_EQ(bits_of(w), c.bits) << "table " << c.table << " d " << c.d;
    }
}

TEST(StreamWriter, DeltaCodeDecodesEveryValueOfEveryTable) {
    for (int table = 0; table < DELTA_TABLES; ++table) {
        const int levels = delta_code_levels(table);
        // The range is lopsided, with one more value below zero than above: -24..23 for 48 levels.
        for (int d = -levels / 2; d < levels / 2; ++d) {
            PacketBitWriter w;
            put_delta(w, d, table);
            put_delta(w, d + levels, table); // the same change once wrapped
            PacketBitReader r;
            // Copies as many bytes as the reader's buffer holds, so the writer's buffer must not
            // be the smaller one.
            std::memcpy(r.bytes.data(), w.bytes.data(), r.bytes.size());
            EXPECT_EQ(get_delta(r, table), d) << table;
            EXPECT_EQ(get_delta(r, table), d) << table;
            // Equal values are not enough. The reader must also stop where the writer did, or the
            // next field of a packet would be read from the wrong bit.
            EXPECT_EQ(r.bit_pos, w.bits_used) << table << " " << d;
        }
    }
}

// One mono tone in slot 0, no bands, quantization 0.
TEST(StreamWriter, TonePositionsWrapBy128AndUseTheirOwnTable) {
    struct Case {
        int from, to;
        Bytes change;
        int read_back;
    };
    const Case cases[] = {
        // 127 -> 0 is +1, 0 -> 127 is -1 (table 2 "1 0 001" and "1 1 111").
        {127, 0, {0x43, 0x44, 0xC0}, 0},
        {0, 127, {0x43, 0x47, 0xC0}, 127},
        // +60 and 0 -> 100 (-28) lie outside the levels' -24..23.
        {0, 60, {0x44, 0x40, 0x1C, 0x80}, 60},
        {0, 100, {0x43, 0x40, 0xD2}, 100},
        // The edges of the rule: +96 loses 128, -96 stays.
        {0, 96, {0x43, 0x40, 0xC2}, 96},
        {96, 0, {0x44, 0x40, 0x40, 0x80}, 0},
    };
    for (const Case& c : cases) {
        // A fresh sink and record per case restart the sequence, which is why the first byte of
        // each change packet is 0x40 plus its length.
        PacketSink sink;
        BandParams p = mono(0, 0, 0);
        p.tone_on[0] = 1;
        p.tone_pos[0] = c.from;
        p.tone_level[0][0] = 10;
        sink.write(p, 1);
        p.tone_pos[0] = c.to;
        // For 127 to 0 the bits after the first byte are 0 for no transient, 1000 for the tone
        // flags, 1001 for the position and 10 for the unchanged level, which gives 0x44 0xC0.
        EXPECT_EQ(sink.write(p, 0), c.change) << c.from << " -> " << c.to;
        // The writer remembers the position itself, not the folded change, so the next difference
        // starts from a value in 0..127.
        EXPECT_EQ(p.prev_tone_pos[0], c.to);

        BandParams r{};
        std::FILE* f = sink.rewound();
        ASSERT_EQ(read_side_info(f, r), 0);
        // The second read goes into the same record, because the change only has a meaning on top
        // of the configuration's position.
        ASSERT_EQ(read_side_info(f, r), 0);
        EXPECT_EQ(r.tone_pos[0], c.read_back);
        EXPECT_EQ(r.tone_level[0][0], 40);
    }
}

TEST(StreamWriter, LevelChangesWrapByTheStreamsLevelCount) {
    PacketSink sink;
    BandParams p = mono(1, 0, 0);
    p.band_level[0][0] = 24;
    // The configuration carries the level itself in six bits, 011000 for 24, and not a difference.
    EXPECT_EQ(sink.write(p, 1), (Bytes{0xD6, 0x53, 0xD6, 0xFD, 0x08, 0x21, 0x00, 0xC0}));
    p.band_level[0][0] = 0; // -24, the bottom of table 0
    EXPECT_EQ(sink.write(p, 0), (Bytes{0x43, 0x00, 0x40}));
    p.band_level[0][0] = 24; // +24 is sent as -24
    // Adding 48 to -24 gives 24 again, so both directions share one code. The packet differs from
    // the one before only in its sequence bits.
    EXPECT_EQ(sink.write(p, 0), (Bytes{0x83, 0x00, 0x40}));
    p.band_level[0][0] = 47;
    sink.write(p, 0);
    p.band_level[0][0] = 0; // -47 wraps to +1: "01 0"
    EXPECT_EQ(sink.write(p, 0), (Bytes{0x42, 0x02}));

    BandParams r{};
    std::FILE* f = sink.rewound();
    // Codes 24, 0, 24, 47 and 0 times the step of 4. The reader has to undo the wraps to get them.
    const int levels[] = {96, 0, 96, 188, 0};
    for (int level : levels) {
        ASSERT_EQ(read_side_info(f, r), 0);
        EXPECT_EQ(r.band_level[0][0], level);
    }
}

TEST(StreamWriter, LevelsAboveTheTopCodeAreClamped) {
    PacketSink sink;
    BandParams p = mono(1, 0, 0);
    p.band_level[0][0] = 60;
    p.band_level[0][5] = 70; // beyond band_count: clamped too, never sent
    EXPECT_EQ(sink.write(p, 1), (Bytes{0xD6, 0x53, 0xD6, 0xFD, 0x08, 0x21, 0x01, 0x78}));
    // A configuration packet clamps what it sends and what it remembers, but leaves the caller's
    // level alone. The change packet below writes the clamped level back into the record as well.
    EXPECT_EQ(p.band_level[0][0], 60);
    EXPECT_EQ(p.prev_band_level[0][0], 47);
    EXPECT_EQ(p.prev_band_level[0][5], 47);
    // 60 is clamped to 47 before the difference is taken, so against the remembered 47 the change
    // is 0 and codes as "10".
    EXPECT_EQ(sink.write(p, 0), (Bytes{0x42, 0x04}));
    EXPECT_EQ(p.band_level[0][0], 47);
    EXPECT_EQ(p.band_level[0][5], 47);
    EXPECT_EQ(p.band_level[1][0], 0); // channel 1 is not in use

    // Quantization 2 keeps 191 and clamps 200.
    BandParams q = mono(1, 2, 0);
    q.channels = 2;
    q.band_level[0][0] = 191;
    q.band_level[1][0] = 200;
    sink.write(q, 1);
    EXPECT_EQ(q.prev_band_level[0][0], 191);
    EXPECT_EQ(q.prev_band_level[1][0], 191);
}

TEST(StreamWriter, ToneSlotSwitchedOnCodesLevelAgainstZeroAndResumesPosition) {
    PacketSink sink;
    BandParams p = mono(0, 0, 0);
    p.tone_on[1] = 1;
    p.tone_pos[1] = 50;
    p.tone_level[0][1] = 30;
    sink.write(p, 1);
    EXPECT_EQ(p.prev_tone_pos[0], 0);
    EXPECT_EQ(p.prev_tone_pos[1], 50);

    p.tone_on[1] = 0;
    p.tone_pos[1] = 90; // ignored while off
    // An inactive slot costs only its flag bit, so neither a position nor a level is sent.
    EXPECT_EQ(sink.write(p, 0), (Bytes{0x42, 0x00}));
    // Switching off keeps the position but resets the remembered level to 0. Writer and reader
    // must agree on this, or the next switch-on would decode wrongly.
    EXPECT_EQ(p.prev_tone_pos[1], 50);
    EXPECT_EQ(p.prev_tone_level[0][1], 0);
    EXPECT_EQ(p.prev_tone_on[1], 0);

    // On again at 51 with level 5: position +1 from 50 ("1 0 001"), level +5
    // from 0 ("0001 0 01").
    p.tone_on[1] = 1;
    p.tone_pos[1] = 51;
    p.tone_level[0][1] = 5;
    EXPECT_EQ(sink.write(p, 0), (Bytes{0x83, 0x24, 0x89}));

    BandParams r{};
    std::FILE* f = sink.rewound();
    // The position stays at 50 while the slot is off, and the level reads as 0 until the slot
    // returns with 5 * 4 = 20.
    const int positions[] = {50, 50, 51};
    const int levels[] = {120, 0, 20};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(read_side_info(f, r), 0);
        EXPECT_EQ(r.tone_pos[1], positions[i]);
        EXPECT_EQ(r.tone_level[0][1], levels[i]);
    }
}

TEST(StreamWriter, LargestPackets) {
    struct Case {
        int quantization, config_bytes, change_bytes, change_level;
    };
    // At quantization 0 the change packet has 4 positions of 11 bits and 22 levels of 9 bits, 242
    // bits in all. The flags take it just past 31 bytes, and the first byte makes 33. The level is
    // 20 there because 40 would wrap to -8, which has a shorter code.
    const Case cases[] = {{0, 28, 33, 20}, {1, 30, 35, 40}, {2, 33, 38, 40}};
    for (const Case& c : cases) {
        PacketSink sink;
        BandParams p{};
        p.channels = 2;
        p.band_count = 7;
        p.quantization = c.quantization;
        p.transient = 1;
        p.transient_slot = 2;
        for (int k = 0; k < TONE_SLOTS; ++k)
            p.tone_on[k] = 1;
        // All positions and levels are 0 here, so the values set below are also the changes that
        // get coded.
        const Bytes config = sink.write(p, 1);
        EXPECT_EQ(static_cast<int>(config.size()), c.config_bytes);
        // Byte 4 of a configuration packet holds the length of the whole packet.
        EXPECT_EQ(config[4], static_cast<int>(config.size()));

        // Every position and level change lands in the longest class.
        for (int k = 0; k < TONE_SLOTS; ++k)
            p.tone_pos[k] = 40;
        for (auto& levels : p.tone_level)
            for (int32_t& level : levels)
                level = c.change_level;
        for (auto& levels : p.band_level)
            for (int32_t& level : levels)
                level = c.change_level;
        const Bytes change = sink.write(p, 0);
        EXPECT_EQ(static_cast<int>(change.size()), c.change_bytes);
        // A change packet keeps its length in the low six bits of the first byte. The largest, 38,
        // stays under 64 and leaves the sequence bits alone.
        EXPECT_EQ(change[0], 0x40 | static_cast<int>(change.size()));

        BandParams r{};
        std::FILE* f = sink.rewound();
        ASSERT_EQ(read_side_info(f, r), 0);
        ASSERT_EQ(read_side_info(f, r), 0);
        const int step = 4 >> c.quantization;
        EXPECT_EQ(r.tone_pos[3], 40);
        EXPECT_EQ(r.tone_level[1][3], c.change_level * step);
        EXPECT_EQ(r.band_level[1][6], c.change_level * step);
        // Index 7 lies past the seven bands in use. The record given to the writer had a level
        // there, but it must not arrive.
        EXPECT_EQ(r.band_level[1][7], 0);
        EXPECT_EQ(r.transient_slot, 2);
    }
}

TEST(StreamWriter, RefusesQuantizationOutsideTheTables) {
    const int bad[] = {3, -1};
    for (int quantization : bad) {
        PacketSink sink;
        BandParams p = mono(2, quantization, 0);
        p.band_level[0][0] = 99;
        const BandParams before = p;
        int result = 0;
        testing::internal::CaptureStderr();
        const Bytes out = sink.write(p, 1, &result);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Quantization value is wrong: " + std::to_string(quantization) +
                      " (should be 1..3)\n");
        EXPECT_EQ(result, -1);
        EXPECT_TRUE(out.empty());
        // A refusal must leave the record as it was, with no level clamped, no memory updated and
        // no counter advanced.
        EXPECT_EQ(std::memcmp(&p, &before, sizeof p), 0);

        // The change packets after it have nothing to code against.
        testing::internal::CaptureStderr();
        EXPECT_TRUE(sink.write(p, 0, &result).empty());
        // Only the configuration packet prints the message. The change packet fails with the same
        // -1 but stays quiet.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(result, -1);
        EXPECT_EQ(std::memcmp(&p, &before, sizeof p), 0);
    }
}

TEST(StreamWriter, FieldsBeyondTheRecordCodeOnlyWhatItHolds) {
    // Five channels and nine bands: the header carries the fields as they
    // are, the body only the two channels and eight bands the record holds
    // (a sanitizer build sees any access past them). The reader refuses
    // the packet and goes on after it.
    PacketSink sink;
    BandParams p = mono(7, 0, 0);
    p.channels = 5;
    for (int c = 0; c < MAX_CHANNELS; ++c)
        for (int j = 0; j < 7; ++j) p.band_level[c][j] = 3 + j;
    const Bytes config = sink.write(p, 1);
    ASSERT_FALSE(config.empty());
    p.band_count = 9;
    EXPECT_FALSE(sink.write(p, 0).empty());
    BandParams q = mono(7, 0, 0);
    q.channels = 1;
    EXPECT_FALSE(sink.write(q, 1).empty());

    std::FILE* f = sink.rewound();
    BandParams got{};
    EXPECT_EQ(read_side_info(f, got), ZELTO_PACKET_REJECTED);
    // The reader stands right behind the refused packet, so the next read would start at a packet
    // boundary.
    EXPECT_EQ(std::ftell(f), static_cast<long>(config.size()));
}

TEST(StreamWriter, RefusedBytesCutThePacketSilently) {
    // The stream is opened for reading only, so each write to it fails.
    std::FILE* closed = std::fopen("/dev/null", "rb"); // refuses every write
    ASSERT_NE(closed, nullptr);
    BandParams p = mono(3, 0, 0);
    long counted = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(write_side_info(closed, p, 1, &counted), 0);
    EXPECT_EQ(write_side_info(closed, p, 0, &counted), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The count covers the bytes coded, not those the stream took. The change packet needs 5 flag
    // bits and three zero changes of 2 bits, so 11 bits in 2 bytes plus the first byte.
    EXPECT_EQ(counted, 10 + 3);
    // The sequence moves on as if both packets had gone out: 1 after the configuration, 2 after
    // the change.
    EXPECT_EQ(p.packet_counter, 2);
    std::fclose(closed);
}

TEST(StreamWriter, QuantizeLevel) {
    struct Case {
        double x;
        int mode, expected;
    };
    // The results fit x / 2, x and 2x for modes 0, 1 and 2, rounded to the nearest with these
    // halves going up: 3.0 gives 1.5 and then 2, -1.0 gives -0.5 and then 0. Modes outside 0..2
    // return -1, which is also what -0.6 gives in mode 1, so the result alone does not tell the
    // two apart.
    const Case cases[] = {{3.0, 0, 2},   {2.9, 0, 1},  {-0.6, 1, -1}, {1.0, 3, -1},
                          {1.0, -1, -1}, {0.75, 2, 2}, {-1.0, 0, 0},  {94.9, 0, 47}};
    for (const Case& c : cases)
        EXPECT_EQ(quantize_level(c.x, c.mode), c.expected) << c.x << " mode " << c.mode;
}

} // namespace
