// The splitter keeps one entry per block: whole packets as they stand,
// and a one-byte lost entry for every block the decoder cannot use.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "zlx_decoder/packet_splitter.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A configuration packet of `length` bytes; block_mode 1 sets bit 6 of its
// seventh byte.
Bytes configuration(int length, bool short_blocks = false) {
    // Five bands, quantization 0, two channels.
    Bytes b{0xD6, 0x53, 0xD6, 0xFD, uint8_t(length), 0xA2, uint8_t(short_blocks ? 0x40 : 0x00)};
    while (int(b.size()) < length) b.push_back(uint8_t(0x10 + b.size()));
    return b;
}

Bytes change(int sequence, int length) {
    Bytes b{uint8_t(sequence << 6 | length)};
    while (int(b.size()) < length) b.push_back(uint8_t(0xA0 + b.size()));
    return b;
}

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

Bytes fill(int count) { return Bytes(size_t(count), 0x55); }

// Runs the frames through one splitter and returns what it wrote.
Bytes split(PacketSplitter& splitter, const std::vector<Bytes>& frames) {
    Bytes written;
    for (const Bytes& frame : frames)
        split_frame_packets(splitter, frame.data(), frame.size(), written);
    return written;
}

// Before any configuration packet a lost block is one refused byte; after
// one, a silent configuration packet of the same layout (no bands, no
// tones), so the decoder keeps the block length.
const Bytes LOST{LOST_BLOCK_ENTRY};
const Bytes SILENT{0xD6, 0x53, 0xD6, 0xFD, 0x07, 0x02, 0x00};
const Bytes SILENT_SHORT{0xD6, 0x53, 0xD6, 0xFD, 0x07, 0x02, 0x40};

TEST(PacketSplitter, IntactFramesGiveTheStreamBack) {
    const Bytes c = configuration(12), a = change(1, 5), b = change(2, 4), d = change(0, 3),
                e = change(1, 21);
    PacketSplitter s;
    const Bytes out = split(s, {join({c, a, fill(9)}), join({b, d}), join({e, change(2, 3), fill(1)})});
    EXPECT_EQ(out, join({c, a, b, d, e, change(2, 3)}));
    EXPECT_EQ(s.frames, 3);
    EXPECT_EQ(s.blocks, 6);
    EXPECT_EQ(s.lost_blocks, 0);
}

TEST(PacketSplitter, ShortBlocksGiveThreePacketsPerFrame) {
    const Bytes c = configuration(9, true);
    PacketSplitter s;
    const Bytes out = split(s, {join({c, change(1, 4), change(2, 4), fill(3)}),
                                join({change(0, 4), change(1, 4), change(2, 4)})});
    EXPECT_EQ(out, join({c, change(1, 4), change(2, 4), change(0, 4), change(1, 4), change(2, 4)}));
    EXPECT_EQ(s.blocks, 6);
    EXPECT_EQ(s.packets_per_frame, 3);
}

TEST(PacketSplitter, LossesKeepOneEntryPerBlockUntilTheNextConfiguration) {
    const Bytes c1 = configuration(8), c2 = configuration(10);
    Bytes cut = change(2, 6); // the combiner dropped the rest of it
    cut.resize(3);
    PacketSplitter s;
    const Bytes out = split(s, {
                                   join({c1, change(1, 6)}),
                                   cut,
                                   join({change(1, 5), change(2, 5)}), // whole, but undecodable
                                   join({c2, change(1, 4), fill(4)}),
                               });
    EXPECT_EQ(out, join({c1, change(1, 6), SILENT, SILENT, SILENT, SILENT, c2, change(1, 4)}));
    EXPECT_EQ(s.blocks, 8);
    EXPECT_EQ(s.lost_blocks, 4);
}

TEST(PacketSplitter, BeforeAnyConfigurationEveryBlockIsLost) {
    PacketSplitter s;
    const Bytes out = split(s, {join({change(0, 4), change(1, 4)}), fill(30), Bytes{}});
    EXPECT_EQ(out, join({LOST, LOST, LOST, LOST, LOST, LOST}));
    EXPECT_EQ(s.lost_blocks, 6);
}

TEST(PacketSplitter, RefusedFramingIsLost) {
    struct Case {
        const char* name;
        Bytes frame;
    };
    Bytes reserved_bits = configuration(8);
    reserved_bits[4] |= 0x40;
    const Case cases[] = {
        {"configuration shorter than its block_mode byte", join({configuration(6), change(1, 4)})},
        {"reserved bits set", join({reserved_bits, change(1, 4)})},
        {"broken sync", join({Bytes{0xD6, 0x53, 0xD6, 0xFE, 8, 0, 0, 0}, change(1, 4)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PacketSplitter s;
        EXPECT_EQ(split(s, {c.frame}), join({LOST, LOST}));
    }
    // A run of fill after a lost packet is fill, not a 21-byte change packet.
    PacketSplitter s;
    EXPECT_EQ(split(s, {join({configuration(8), fill(40)})}), join({configuration(8), SILENT}));
}

TEST(PacketSplitter, LostShortBlocksKeepTheirLength) {
    const Bytes c = configuration(9, true);
    PacketSplitter s;
    const Bytes out = split(s, {join({c, change(1, 4), change(2, 4)}), Bytes{},
                                join({change(0, 4), change(1, 4), change(2, 4)})});
    EXPECT_EQ(out, join({c, change(1, 4), change(2, 4), SILENT_SHORT, SILENT_SHORT, SILENT_SHORT,
                         SILENT_SHORT, SILENT_SHORT, SILENT_SHORT}));
}

TEST(PacketSplitter, TheLastFrameEndsTheStreamAtItsLastPacket) {
    // An odd number of blocks: the last frame holds one packet and fill.
    const Bytes c = configuration(8);
    PacketSplitter s;
    Bytes out;
    const Bytes first = join({c, change(1, 4)});
    const Bytes last = join({change(2, 5), fill(20)});
    split_frame_packets(s, first.data(), first.size(), out);
    split_frame_packets(s, last.data(), last.size(), out, true);
    EXPECT_EQ(out.size(), c.size() + 4 + 5);
    EXPECT_EQ(s.blocks, 3);
    EXPECT_EQ(s.lost_blocks, 0);
}

TEST(PacketSplitter, FramesAfterTheSideInfoAreATailNotALoss) {
    // Frames of fill only after the last packet, as after the end of the
    // side info; a packet after lost blocks makes them a loss again.
    const Bytes c = configuration(8);
    PacketSplitter s;
    split(s, {join({c, change(1, 4)}), fill(30), fill(30)});
    EXPECT_EQ(s.real_blocks, 2);
    EXPECT_EQ(s.trailing_lost, 4);
    split(s, {join({c, change(1, 4)})});
    EXPECT_EQ(s.real_blocks, 8);
    EXPECT_EQ(s.trailing_lost, 0);
    EXPECT_EQ(s.lost_blocks, 4);
}

} // namespace

TEST(PacketSplitter, ALostFrameKeepsTheSequenceCountingToTheLastFrame) {
    // No configuration packet follows the loss: the change packets of the
    // last frame are lost entries too, but their sequence numbers must still
    // be expected, or the stream would end before them.
    const Bytes c = configuration(8);
    PacketSplitter s;
    Bytes out;
    const Bytes first = join({c, change(1, 4)});
    const Bytes last = join({change(1, 4), change(2, 4), fill(6)});
    split_frame_packets(s, first.data(), first.size(), out);
    split_frame_packets(s, nullptr, 0, out); // dropped whole: blocks with sequence 2 and 0
    split_frame_packets(s, last.data(), last.size(), out, true);
    EXPECT_EQ(out, join({c, change(1, 4), SILENT, SILENT, SILENT, SILENT}));
    EXPECT_EQ(s.blocks, 6);
    EXPECT_EQ(s.lost_blocks, 4);
}
