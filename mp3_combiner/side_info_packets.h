#pragma once
// Side-info packets for combining: reads the side-info stream packet by
// packet without decoding it, checking only each packet's framing, and hands
// every MP3 frame its fixed number of whole packets.

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "side_info/packet_format.h"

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
    // No messages: set for a dry run over a stream that is read again.
    bool quiet = false;
};

// Reads one packet from `side_info` and copies all its bytes to
// `destination` (room for MAX_PACKET_LENGTH bytes). Returns the packet's
// length (3..63), or 0 when nothing usable was read: at the end of the file
// (quietly) or for a packet whose framing is wrong or which the end of the
// file cuts short ("Error in the Zelto bitstream..." on standard error).
// A refused configuration packet leaves its first five bytes consumed, a
// refused change packet its first byte; the next read starts behind them.
int read_raw_packet(std::FILE* side_info, std::uint8_t* destination, PacketReaderState& state);

// Makes `state.packets_per_frame` packet reads (the count is taken afresh
// after each read, so a configuration packet decides the count of its own
// frame) and stores the packets end to end in `buffer` (PACKET_BUFFER_SIZE
// bytes). A refused read stores nothing but still counts. Returns the total
// number of bytes stored; 0 means the frame gets no packet.
int read_packets_for_frame(std::FILE* side_info, std::uint8_t* buffer, PacketReaderState& state);
