// Takes the fields of one side-info packet, most significant bit first, from
// a cleared parsing buffer. One reader lives for the parsing of one packet.
#pragma once

#include <array>
#include <cstdint>

inline constexpr int PACKET_PARSING_BYTES = 128;

struct PacketBitReader {
    std::array<uint8_t, PACKET_PARSING_BYTES> bytes{}; // zero past the bytes read in
    int bit_pos = 0;
};

// Takes the next `width` bits (0..8) as an unsigned value. Bits past the end of
// the buffer read as zero, like the unused part of it.
inline uint32_t get_bits(PacketBitReader& reader, int width) {
    uint32_t value = 0;
    for (int i = 0; i < width; ++i) {
        const int bit = reader.bit_pos;
        uint32_t b = 0;
        if (bit < PACKET_PARSING_BYTES * 8) {
            b = (reader.bytes[bit >> 3] >> (7 - (bit & 7))) & 1u;
            reader.bit_pos = bit + 1;
        }
        value = (value << 1) | b;
    }
    return value;
}
