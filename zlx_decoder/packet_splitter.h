// Taking side-info packets out of one frame's ancillary data.
//
// The combiner puts each frame's packets (two, or three for 384-sample
// blocks) at the start of the frame's ancillary data, whole and in stream
// order, followed by fill bytes. Packets it had to drop leave their blocks
// without one. The splitter keeps one entry per block in the stream it
// writes, so the decoder stays aligned:
//  - a block without its packet gets a silent configuration packet (no
//    bands, no tones) with the channels, quantization and block mode of the
//    last configuration packet, so the decoder fades the high band out over
//    that block and keeps the block length;
//  - before any configuration packet it gets the one-byte entry
//    LOST_BLOCK_ENTRY, which the decoder's reader refuses after consuming
//    exactly that byte.
// Change packets after a lost block code their changes against a state the
// decoder never saw, so they too are written as lost entries, up to the
// next configuration packet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "side_info/packet_format.h"

inline constexpr size_t SILENT_CONFIGURATION_LENGTH = MIN_CONFIG_LENGTH;

struct PacketSplitter {
    int packets_per_frame = 2;  // set by each configuration packet to 2 or 3
    int expected_sequence = -1; // of the next change packet; -1 before a configuration packet
    bool in_step = false;       // false until a configuration packet after a loss
    bool configured = false;    // a configuration packet has been seen
    uint8_t silent_configuration[SILENT_CONFIGURATION_LENGTH] = {};
    long frames = 0;
    long blocks = 0;
    long lost_blocks = 0;
    long unconfigured_lost = 0; // of them: one-byte entries, before any configuration packet
    long real_blocks = 0;       // blocks up to and including the last one with its packet
    long trailing_lost = 0;     // lost blocks after the last packet found
    size_t trailing_bytes = 0;  // bytes of their entries, at the end of what was written
};

// Splits the ancillary bytes of one frame into its blocks' entries and
// appends them to `out`. In the last frame of a stream, blocks after the
// last packet found are not entries: the stream simply ends there (the
// combiner's last frame may hold fewer packets than blocks). Frames after
// the side info ended (fill only) give lost entries, counted apart in
// `trailing_lost` until a packet follows them.
void split_frame_packets(PacketSplitter& splitter, const uint8_t* ancillary, size_t length,
                         std::vector<uint8_t>& out, bool last_frame = false);
