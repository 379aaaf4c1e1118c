#pragma once
// Side-info packets for combining: reads the side-info stream packet by
// packet without decoding it, checking only each packet's framing, and hands
// every MP3 frame its fixed number of whole packets.

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "mp3_combiner/combine_messages.h"
#include "side_info/packet_format.h"
#include "zelto/zelto_defines.h"

// The most packets one MP3 frame ever gets (blocks of 384 samples).
inline constexpr int MAX_PACKETS_PER_FRAME = 3;
// Size of the buffer that receives the packets of one frame.
inline constexpr std::size_t PACKET_BUFFER_SIZE = 4096;
static_assert(PACKET_BUFFER_SIZE >= MAX_PACKET_LENGTH * MAX_PACKETS_PER_FRAME);

// Reader state of one combining run; a fresh value starts a run.
struct PacketReaderState {
    // Sequence number the next change packet must carry (0..2); -1 until the
    // first configuration packet, so a stream must begin with one.
    std::int32_t expected_sequence = -1;
    // Packet reads per MP3 frame: 1 until the first configuration packet, then
    // 2 (blocks of 576) or 3 (blocks of 384).
    int packets_per_frame = 1;
    // Where refused packets are reported; none (a dry run over a stream that
    // is read again, or a caller that keeps quiet): nowhere.
    const SampleMessages* messages = nullptr;
};

// Reads one packet from `side_info` and copies all its bytes to
// `destination` (room for MAX_PACKET_LENGTH bytes), its length (3..63) to
// `length`. Returns
//  - ZELTO_OK when a packet was read;
//  - ZELTO_SIDE_INFO_ENDED at the end of the file (nothing is said);
//  - ZELTO_PACKET_REJECTED for a packet whose framing is wrong (a broken sync
//    sequence, reserved bits set, a length below the least, a change packet
//    out of sequence or before the first configuration packet) or which the
//    end of the file cuts short ("Error in the Zelto bitstream..." to
//    state.messages).
// `length` is 0 after a failure. A refused configuration packet leaves its
// first five bytes consumed, a refused change packet its first byte; the
// next read starts behind them.
zelto_status read_raw_packet(std::FILE* side_info, std::uint8_t* destination,
                             PacketReaderState& state, int& length);

// Makes `state.packets_per_frame` packet reads (the count is taken afresh
// after each read, so a configuration packet decides the count of its own
// frame) and stores the packets end to end in `buffer` (PACKET_BUFFER_SIZE
// bytes). A refused read stores nothing but still counts. Returns the total
// number of bytes stored; 0 means the frame gets no packet.
int read_packets_for_frame(std::FILE* side_info, std::uint8_t* buffer, PacketReaderState& state);
