// Packs one side-info packet, most significant bit first, into a cleared
// byte buffer. One writer lives for the building of one packet.
#pragma once

#include <array>
#include <cstdint>

inline constexpr int PACKET_ASSEMBLY_BYTES = 200;

struct PacketBitWriter {
    std::array<uint8_t, PACKET_ASSEMBLY_BYTES> bytes{};
    int bits_used = 0;
};

// Appends the low `width` bits of `value` (width 0..8). Bits that would fall
// past the buffer are dropped; no packet comes near its size.
inline void put_bits(PacketBitWriter& writer, uint32_t value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        const int bit = writer.bits_used;
        if (bit >= PACKET_ASSEMBLY_BYTES * 8) return;
        if ((value >> i) & 1u) writer.bytes[bit >> 3] |= static_cast<uint8_t>(0x80u >> (bit & 7));
        writer.bits_used = bit + 1;
    }
}

// Length of the packet so far in whole bytes, the partly filled last one
// included.
inline int packet_bytes(const PacketBitWriter& writer) {
    return (writer.bits_used + 7) / 8;
}
