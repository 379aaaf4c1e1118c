// The delta code of the change packets: a prefix of 1 to 4 bits naming one of
// five classes, then a suffix whose top bit is the sign and whose other bits
// are the offset of the change from the first value of its half of the class.
// Table q covers -L/2 .. L/2 - 1 with L = 48 << q: table 2 for tone positions,
// table `quantization` for levels.
#pragma once

#include <array>
#include <cstdint>

#include "side_info/bit_reader.h"
#include "side_info/bit_writer.h"

inline constexpr int DELTA_TABLES = 3;
inline constexpr int DELTA_CLASSES = 5;

struct DeltaClass {
    uint8_t prefix;        // prefix bits, sent from the top of prefix_length bits
    uint8_t prefix_length; // 1..4
    uint8_t suffix_bits;   // sign bit included
    int16_t first_positive;
    int16_t first_negative;
};

using DeltaTable = std::array<DeltaClass, DELTA_CLASSES>;

// Prefixes "1", "01", "001", "0001", "0000" in every table.
inline constexpr std::array<DeltaTable, DELTA_TABLES> DELTA_CODE = {{
    {{{1, 1, 1, 0, -1}, {1, 2, 1, 1, -2}, {1, 3, 2, 2, -4}, {1, 4, 3, 4, -8}, {0, 4, 5, 8, -24}}},
    {{{1, 1, 2, 0, -2}, {1, 2, 2, 2, -4}, {1, 3, 3, 4, -8}, {1, 4, 4, 8, -16}, {0, 4, 6, 16, -48}}},
    {{{1, 1, 3, 0, -4},
      {1, 2, 3, 4, -8},
      {1, 3, 4, 8, -16},
      {1, 4, 5, 16, -32},
      {0, 4, 7, 32, -96}}},
}};

// Number of codes of table q, twice the span of each sign's half.
constexpr int delta_code_levels(int table) {
    return 48 << table;
}

namespace delta_code_detail {
// The prefixes must be "1", "01", "001", "0001", "0000" in class order, each
// sign's classes must tile its half of the range with no gap or overlap, and
// every field must fit in 8 bits.
constexpr bool tiles(const DeltaTable& t, int levels) {
    int next_positive = 0;
    int next_negative = -1;
    for (int c = 0; c < DELTA_CLASSES; ++c) {
        const bool last = c == DELTA_CLASSES - 1;
        if (t[c].prefix_length != (last ? c : c + 1) || t[c].prefix != (last ? 0 : 1)) return false;
        const int half = 1 << (t[c].suffix_bits - 1);
        if (t[c].suffix_bits > 8 || t[c].first_positive != next_positive) return false;
        next_positive += half;
        if (t[c].first_negative + half - 1 != next_negative) return false;
        next_negative = t[c].first_negative - 1;
    }
    return next_positive == levels / 2 && next_negative == -levels / 2 - 1;
}
} // namespace delta_code_detail

static_assert(delta_code_detail::tiles(DELTA_CODE[0], delta_code_levels(0)));
static_assert(delta_code_detail::tiles(DELTA_CODE[1], delta_code_levels(1)));
static_assert(delta_code_detail::tiles(DELTA_CODE[2], delta_code_levels(2)));

// Brings d into -L/2 .. L/2 - 1 of table q by whole multiples of L.
constexpr int64_t wrap_delta(int64_t d, int table) {
    const int64_t levels = delta_code_levels(table);
    int64_t r = (d + levels / 2) % levels;
    if (r < 0) r += levels;
    return r - levels / 2;
}

// Emits change d in table q (0..2), wrapped into the table's range first.
inline void put_delta(PacketBitWriter& writer, int64_t d, int table) {
    const int v = static_cast<int>(wrap_delta(d, table));
    for (const DeltaClass& c : DELTA_CODE[table]) {
        const int half = 1 << (c.suffix_bits - 1);
        const int first = v >= 0 ? c.first_positive : c.first_negative;
        if (v < first || v >= first + half) continue;
        put_bits(writer, c.prefix, c.prefix_length);
        put_bits(writer, (v < 0 ? half : 0) + static_cast<uint32_t>(v - first), c.suffix_bits);
        return;
    }
}

// Takes one change in table q (0..2): the prefix bit by bit until it names a
// class, then the class's suffix.
inline int get_delta(PacketBitReader& reader, int table) {
    const DeltaTable& t = DELTA_CODE[table];
    uint32_t prefix = 0;
    for (int length = 1; length <= 4; ++length) {
        prefix = (prefix << 1) | get_bits(reader, 1);
        for (const DeltaClass& c : t) {
            if (c.prefix_length != length || c.prefix != prefix) continue;
            const uint32_t u = get_bits(reader, c.suffix_bits);
            const uint32_t half = 1u << (c.suffix_bits - 1);
            return u < half ? c.first_positive + static_cast<int>(u)
                            : c.first_negative + static_cast<int>(u - half);
        }
    }
    return 0; // not reached: the four-bit prefixes cover every pattern
}
