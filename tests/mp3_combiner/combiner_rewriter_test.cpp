// Writing combined frames: the bit-rate choice with its padding rule, the
// slack carried from frame to frame, fill bytes, the header and
// main_data_begin rewrite, and the two ways of dropping bits.

#include <gtest/gtest.h>

#include <string>

#include "mp3_combiner/frame_rewriter.h"
#include "tests/mp3_combiner/combiner_test_util.h"

namespace {

using combiner_test::Bytes;

// The choice is the lowest rate whose frame holds need bytes, padded when that frame is exactly
// one byte short. Sizes are 144 * rate / sample rate rounded down for MPEG-1, with 72 in place of
// 144 for the lower versions: 144 * 32000 / 44100 gives 104, so 105 is met by padding and 106
// moves up to 40 kbit/s.
TEST(CombinerRewriter, BitrateChoiceAndPaddingRule) {
    struct Case {
        int version, sample_rate, need;
        int index, padding, frame_length;
        // False when even the padded frame at index 14 is too short, as with 1442 against 1441.
        // The choice is then that largest frame, and bytes have to be dropped.
        bool fits;
    };
    const Case cases[] = {
        // MPEG-1 at 44100 Hz: 32 kbit/s frames are 104 bytes, 40 kbit/s 130.
        {10, 44100, 36, 1, 0, 104, true},
        {10, 44100, 104, 1, 0, 104, true},
        {10, 44100, 105, 1, 1, 105, true}, // one byte short: padding
        {10, 44100, 106, 2, 0, 130, true},
        {10, 44100, 1045, 14, 1, 1045, true},
        // MPEG-1 at 32000 Hz: 1440 bytes at 320 kbit/s, 1152 at 256.
        {10, 32000, 1153, 13, 1, 1153, true},
        {10, 32000, 1154, 14, 0, 1440, true},
        {10, 32000, 1441, 14, 1, 1441, true},
        {10, 32000, 1442, 14, 1, 1441, false},
        {10, 48000, 97, 1, 1, 97, true},
        // MPEG-2 at 22050 Hz: 26 bytes at 8 kbit/s, 522 at 160 kbit/s.
        {20, 22050, 13, 1, 0, 26, true},
        {20, 22050, 27, 1, 1, 27, true},
        {20, 22050, 523, 14, 1, 523, true},
        {20, 22050, 524, 14, 1, 523, false},
        // MPEG-2.5 at 8000 Hz: 72 bytes per 8 kbit/s.
        {25, 8000, 73, 1, 1, 73, true},
        {25, 8000, 74, 2, 0, 144, true},
        {25, 11025, 1045, 14, 1, 1045, true},
    };
    for (const Case& c : cases) {
        const BitrateChoice choice = choose_bitrate(c.version, c.sample_rate, c.need);
        const std::string what = std::to_string(c.version) + "/" + std::to_string(c.sample_rate) +
                                 " need " + std::to_string(c.need);
        EXPECT_EQ(choice.index, c.index) << what;
        EXPECT_EQ(choice.padding, c.padding) << what;
        EXPECT_EQ(choice.frame_length, c.frame_length) << what;
        EXPECT_EQ(choice.fits, c.fits) << what;
    }
}

// Byte runs of the expected output, cut from the inputs of one call.
struct Piece {
    // MAIN and PACKETS take the half-open range from..to of that input, FILL uses just the
    // difference as a number of 0x55 bytes, and BYTES ignores the range and copies bytes.
    enum Kind { MAIN, PACKETS, FILL, BYTES } kind;
    int from = 0;
    int to = 0;
    Bytes bytes{};
};

// Steps of 7 modulo 256 repeat only after 256 bytes, so a run that is shifted, cut or doubled in
// the output shows up in the comparison.
Bytes pattern(int length, int seed) {
    Bytes bytes(static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i)
        bytes[static_cast<std::size_t>(i)] = std::uint8_t(seed + 7 * i);
    return bytes;
}

// Owns the side information that the view is to point at. The builders leave that pointer null,
// because a copied fixture has its own vector and a pointer made earlier would still lead to the
// old one; the test sets it after copying.
struct FrameFixture {
    Mp3FrameView view;
    Bytes side_info;
};

// MPEG-1, 44100 Hz, joint stereo, CRC present, padding and private bit set,
// 128 kbit/s as read; side information with main_data_begin 511.
FrameFixture mpeg1_frame() {
    FrameFixture f;
    f.side_info = pattern(32, 0xA0);
    // These two bytes set the nine-bit field to 511 and also the seven bits behind it, so the
    // rewrite has to replace the field and leave those bits alone.
    f.side_info[0] = 0xFF;
    f.side_info[1] = 0xFF;
    f.view = {10, 44100, {0xFF, 0xFA, 0x93, 0x64}, nullptr, 32};
    return f;
}

// MPEG-2, 22050 Hz, mono, no CRC, 64 kbit/s as read.
FrameFixture mpeg2_frame() {
    FrameFixture f;
    f.side_info = pattern(9, 0x31);
    f.view = {20, 22050, {0xFF, 0xF3, 0x84, 0xC4}, nullptr, 9};
    return f;
}

// The side information as it must come out: the upper eight bits of the nine-bit field fill byte 0
// and the lowest becomes the top bit of byte 1. For 287 that is 143 and 1. The other seven bits of
// byte 1 are kept.
Bytes mpeg1_side_info(const Bytes& in, int main_data_begin) {
    Bytes out = in;
    out[0] = std::uint8_t(main_data_begin >> 1);
    out[1] = std::uint8_t(((main_data_begin & 1) << 7) | (in[1] & 0x7F));
    return out;
}

// Here the field is byte 0 alone, so it ends at 255.
Bytes mpeg2_side_info(const Bytes& in, int main_data_begin) {
    Bytes out = in;
    out[0] = std::uint8_t(main_data_begin);
    return out;
}

// Slack is the room left at the end of what is already written. A frame's main data and then its
// packets go there first, fill covers the rest of it, and the header and side information follow
// with main_data_begin set to the slack. What did not fit comes behind them. With slack 64 and 69
// bytes to place, 5 are left; 4 + 32 + 5 = 41 bytes go into a 104-byte frame, which leaves 63 for
// the next.
TEST(CombinerRewriter, FramesLaidOutAroundTheSlack) {
    const FrameFixture m1 = mpeg1_frame();
    const FrameFixture m2 = mpeg2_frame();
    const std::string zelto_warning = "Warning! Dropping Zelto bits (too big bitrate)\n";
    const std::string mp3_warning = "WARNING! Dropping MP3 bits (too big bitrate)\n";
    struct Case {
        const char* what;
        const FrameFixture& frame;
        int slack, main_length, packet_length;
        std::vector<Piece> expected;
        int new_slack;
        int index;
        std::string message;
    };
    // Header bytes as written: protection bit set, the new bit-rate index and
    // padding bit, sample-rate index and private bit kept.
    const Bytes m1_pad = {0xFF, 0xFB, 0x13, 0x64};
    const Bytes m1_plain = {0xFF, 0xFB, 0x11, 0x64};
    const Bytes m2_top = {0xFF, 0xF3, 0xE6, 0xC4};
    // In the two dropping rows the frame has 523 bytes, of which header and side information take
    // 13, leaving 510. 500 + 60 exceeds that but 500 alone fits, so the packets go and 10 bytes
    // stay spare. 520 does not fit even alone, so the packets go as well as the last 10 bytes of
    // main data, and just the MP3 warning is given.
    const Case cases[] = {
        {"first frame, one byte short of 32 kbit/s",
         m1,
         0,
         60,
         9,
         {{Piece::BYTES, 0, 0, m1_pad},
          {Piece::BYTES, 0, 0, mpeg1_side_info(m1.side_info, 0)},
          {Piece::MAIN, 0, 60},
          {Piece::PACKETS, 0, 9}},
         0,
         1,
         ""},
        {"main data and packets fill the slack exactly",
         m1,
         69,
         60,
         9,
         {{Piece::MAIN, 0, 60},
          {Piece::PACKETS, 0, 9},
          {Piece::BYTES, 0, 0, m1_plain},
          {Piece::BYTES, 0, 0, mpeg1_side_info(m1.side_info, 69)}},
         68,
         1,
         ""},
        {"slack larger than main data and packets",
         m1,
         287,
         60,
         9,
         {{Piece::MAIN, 0, 60},
          {Piece::PACKETS, 0, 9},
          {Piece::FILL, 0, 218},
          {Piece::BYTES, 0, 0, m1_plain},
          {Piece::BYTES, 0, 0, mpeg1_side_info(m1.side_info, 287)}},
         68,
         1,
         ""},
        {"slack ends inside the packets",
         m1,
         64,
         60,
         9,
         {{Piece::MAIN, 0, 60},
          {Piece::PACKETS, 0, 4},
          {Piece::BYTES, 0, 0, m1_plain},
          {Piece::BYTES, 0, 0, mpeg1_side_info(m1.side_info, 64)},
          {Piece::PACKETS, 4, 9}},
         63,
         1,
         ""},
        {"slack ends inside the main data",
         m1,
         10,
         200,
         30,
         {{Piece::MAIN, 0, 10},
          {Piece::BYTES, 0, 0, {0xFF, 0xFB, 0x61, 0x64}},
          {Piece::BYTES, 0, 0, mpeg1_side_info(m1.side_info, 10)},
          {Piece::MAIN, 10, 200},
          {Piece::PACKETS, 0, 30}},
         5,
         6,
         ""},
        {"no packets, empty main data",
         m2,
         0,
         0,
         0,
         {{Piece::BYTES, 0, 0, {0xFF, 0xF3, 0x14, 0xC4}},
          {Piece::BYTES, 0, 0, mpeg2_side_info(m2.side_info, 0)}},
         13,
         1,
         ""},
        {"packets dropped, main data kept",
         m2,
         0,
         500,
         60,
         {{Piece::BYTES, 0, 0, m2_top},
          {Piece::BYTES, 0, 0, mpeg2_side_info(m2.side_info, 0)},
          {Piece::MAIN, 0, 500}},
         10,
         14,
         zelto_warning},
        {"packets and the end of the main data dropped",
         m2,
         0,
         520,
         30,
         {{Piece::BYTES, 0, 0, m2_top},
          {Piece::BYTES, 0, 0, mpeg2_side_info(m2.side_info, 0)},
          {Piece::MAIN, 0, 510}},
         0,
         14,
         mp3_warning},
        {"largest MPEG-2 slack, filled",
         m2,
         189,
         100,
         50,
         {{Piece::MAIN, 0, 100},
          {Piece::PACKETS, 0, 50},
          {Piece::FILL, 0, 39},
          {Piece::BYTES, 0, 0, {0xFF, 0xF3, 0x14, 0xC4}},
          {Piece::BYTES, 0, 0, mpeg2_side_info(m2.side_info, 189)}},
         13,
         1,
         ""},
    };
    for (const Case& c : cases) {
        FrameFixture frame = c.frame;
        frame.view.side_info_bytes = frame.side_info.data();
        const Bytes main = pattern(c.main_length, 0x11);
        const Bytes packets = pattern(c.packet_length, 0x80);
        std::FILE* out = std::tmpfile();
        BitrateHistogram histogram;
        combiner_test::HeardMessages heard;
        const SampleMessages messages = heard.sink();
        ByteSink sink{out, &messages};
        const int slack = write_combined_frame(frame.view, sink, main.data(), c.main_length,
                                               packets.data(), c.packet_length, c.slack, histogram);
        EXPECT_EQ(heard.text, c.message) << c.what;
        Bytes expected;
        for (const Piece& piece : c.expected) {
            switch (piece.kind) {
            case Piece::MAIN:
                expected.insert(expected.end(), main.begin() + piece.from, main.begin() + piece.to);
                break;
            case Piece::PACKETS:
                expected.insert(expected.end(), packets.begin() + piece.from,
                                packets.begin() + piece.to);
                break;
            case Piece::FILL:
                expected.insert(expected.end(), std::size_t(piece.to - piece.from), 0x55);
                break;
            case Piece::BYTES:
                expected.insert(expected.end(), piece.bytes.begin(), piece.bytes.end());
                break;
            }
        }
        EXPECT_EQ(combiner_test::contents_of(out), expected) << c.what;
        EXPECT_EQ(slack, c.new_slack) << c.what;
        // The chosen index counts one frame, also when bits were dropped.
        EXPECT_EQ(histogram.counts[std::size_t(c.index)], 1u) << c.what;
        std::fclose(out);
    }
}

TEST(CombinerRewriter, SlackOfEveryChoiceFitsMainDataBegin) {
    // Whatever a frame must carry, the spare bytes it leaves stay below the
    // 9-bit (MPEG-1) or 8-bit field that points back into them.
    struct Rate {
        int version, sample_rate, side_info_length, limit;
    };
    for (const Rate r :
         {Rate{10, 32000, 32, 511}, Rate{10, 44100, 17, 511}, Rate{10, 48000, 32, 511},
          Rate{20, 16000, 17, 255}, Rate{20, 24000, 9, 255}, Rate{25, 8000, 9, 255},
          Rate{25, 12000, 17, 255}}) {
        int largest = 0;
        // Starts at a frame of header and side information alone and runs past the longest frame
        // of these rates, 1441 bytes.
        for (int need = 4 + r.side_info_length; need < 2000; ++need) {
            const BitrateChoice choice = choose_bitrate(r.version, r.sample_rate, need);
            // At 32000 Hz, for example, a need of 1154 takes the 1440-byte frame and leaves 286,
            // which a nine-bit field can express.
            const int spare = choice.fits ? choice.frame_length - need : 0;
            if (spare > largest) largest = spare;
        }
        EXPECT_LE(largest, r.limit) << r.version << "/" << r.sample_rate;
    }
}

// A length of zero writes nothing, so the file is still empty when the second call adds its 700
// bytes and the comparison sees those alone.
TEST(CombinerRewriter, FillBytes) {
    std::FILE* out = std::tmpfile();
    write_fill(out, 0);
    EXPECT_TRUE(combiner_test::contents_of(out).empty());
    write_fill(out, 700);
    EXPECT_EQ(combiner_test::contents_of(out), Bytes(700, 0x55));
    std::fclose(out);
}

} // namespace
