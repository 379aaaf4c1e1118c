// The framing of the side-info stream, the one place its bytes are defined:
// the stream writer and reader, the combiner's packet reader, zeltodec's
// packet splitter and the tests all take them from here.
//
// A configuration packet opens with the four sync bytes D6 53 D6 FD, then a
// byte of two reserved bits (0) and the packet's length in bytes (6 bits),
// then the fields: band_count (3 bits), quantization (2), channels (3) in
// the sixth byte and block_mode in the top two bits of the seventh. A change
// packet opens with one byte of its sequence number (2 bits, counting 0, 1,
// 2 from the 1 that follows a configuration packet) and its length (6 bits).
// Lengths count the whole packet, the framing bytes included.
#pragma once

#include <cstdint>

inline constexpr std::uint8_t PACKET_SYNC[4] = {0xD6, 0x53, 0xD6, 0xFD};
inline constexpr int PACKET_SYNC_BYTES = 4;

// The configuration packet's length byte follows its sync bytes.
inline constexpr int CONFIG_LENGTH_BYTE = 4;
inline constexpr int CONFIG_HEADER_BYTES = 5; // sync and length byte
inline constexpr std::uint8_t CONFIG_RESERVED_MASK = 0xC0;

// The length field of either packet's length byte, and the sequence number
// above it in a change packet's first byte.
inline constexpr std::uint8_t PACKET_LENGTH_MASK = 0x3F;
inline constexpr int SEQUENCE_SHIFT = 6;
inline constexpr int MAX_PACKET_LENGTH = 63;

// Sequence numbers of change packets count modulo 3; a configuration packet
// sets the next one to 1.
inline constexpr int SEQUENCE_MODULUS = 3;
inline constexpr int SEQUENCE_AFTER_CONFIG = 1;

// The configuration packet's fixed part runs into its seventh byte, whose
// bit 6 (the low bit of block_mode) marks blocks of 384 samples: three
// packets per MP3 frame, else two. A shorter configuration packet cannot set
// the packets per frame; a change packet holds at least its first byte and
// the transient and tone flags.
inline constexpr int MIN_CONFIG_LENGTH = 7;
inline constexpr int MIN_CHANGE_LENGTH = 3;
inline constexpr int BLOCK_MODE_BYTE = 6;
inline constexpr std::uint8_t SHORT_BLOCKS_BIT = 0x40;

// The entry zeltodec's splitter writes for a block that lost its packet
// before any configuration packet: one byte the stream reader refuses after
// consuming exactly that byte (sequence number 3 never comes).
inline constexpr std::uint8_t LOST_BLOCK_ENTRY = 0xFF;

inline constexpr int packet_sequence(std::uint8_t first) {
    return first >> SEQUENCE_SHIFT;
}
inline constexpr int packet_length_field(std::uint8_t length_byte) {
    return length_byte & PACKET_LENGTH_MASK;
}
inline constexpr int next_sequence(int sequence) {
    return sequence >= SEQUENCE_MODULUS - 1 ? 0 : sequence + 1;
}
inline constexpr int packets_per_frame_for(std::uint8_t block_mode_byte) {
    return (block_mode_byte & SHORT_BLOCKS_BIT) != 0 ? 3 : 2;
}
