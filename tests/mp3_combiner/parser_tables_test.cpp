// Re-derives the generated Layer III tables from the standard data files (copies kept beside the
// generator): every code word must decode to its value through the lookup table or tree of its
// table (consuming exactly its length), every lookup slot must belong to a code, and the band, slen
// and bit-rate tables must equal the data.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "mp3_combiner/huffman_tables.h"
#include "mp3_combiner/layer3_tables.h"

namespace {

// Expected values come from text records, one per line, whose first field is a tag and whose other
// fields are numbers, words or bit strings. The tests pull rows by tag, walk the compiled tables
// with the bit strings and compare results, so the data files decide what is right. Tests skip
// when the Huffman data is absent. Row counts are asserted for several tags, because a loop over
// no rows would pass without checking anything.
const std::string DATA_DIR = ZELTO_MP3_TABLE_DATA_DIR "/";

// The tag stays in the row at index 0, so a record's first real field is r[1]. A file that cannot
// be opened gives an empty list and no error.
std::vector<std::vector<std::string>> records(const std::string& name, const std::string& tag) {
    std::vector<std::vector<std::string>> rows;
    std::ifstream in(DATA_DIR + name);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::vector<std::string> row;
        for (std::string f; fields >> f;)
            row.push_back(f);
        // The emptiness test must come first: a blank line gives a row without fields, and row[0]
        // would then be out of range.
        if (!row.empty() && row[0] == tag) rows.push_back(row);
    }
    return rows;
}

// The Huffman file stands for the whole directory here. The band test also reads a second file,
// and its row counts fail if that one is absent.
bool data_present() {
    return std::ifstream(DATA_DIR + "mpeg_audio_layer3_huffman.txt").good();
}

// One code word: `bits` is text of '0' and '1' with the first bit read in front, and `value` holds
// x * 16 + y, so x = 2, y = 3 is 35.
struct Code {
    int value;
    std::string bits;
};

// Decodes `bits` through a lookup table of `width` bits; returns the code
// length it claims, and its value in `value`.
int lookup_decode(const std::uint16_t* table, int width, const std::string& bits, int& value) {
    unsigned index = 0;
    // Left-aligns the code in the index and fills the rest with zeros: "01" at width 3 gives 0, 1,
    // 0, which is index 2.
    for (int k = 0; k < width; ++k)
        index = index * 2 + (k < static_cast<int>(bits.size()) && bits[k] == '1' ? 1 : 0);
    // The low byte of an entry is the value, the bits above it count the index bits the code
    // leaves unused. Entry 0x0111 at width 3 means value 0x11 and length 3 - 1 = 2.
    value = table[index] & 0xFF;
    return width - (table[index] >> 8);
}

// Follows one child per bit. A child of zero or more is the next node, a negative one is a leaf
// holding -value - 1, so value 0 is stored as -1 and -18 gives 17 (x = 1, y = 1). Returns the bits
// used, or -1 with `value` untouched if the bits end before a leaf.
int tree_decode(const HuffmanTreeNode* tree, const std::string& bits, int& value) {
    int node = 0;
    for (std::size_t k = 0; k < bits.size(); ++k) {
        const int child = tree[node].child[bits[k] == '1' ? 1 : 0];
        if (child < 0) {
            value = -child - 1;
            return static_cast<int>(k + 1);
        }
        node = child;
    }
    return -1;
}

TEST(ParserTables, EveryBigValueCodeDecodesToItsValue) {
    if (!data_present()) GTEST_SKIP() << "standard data not found at " << DATA_DIR;
    // Keyed by the code set's number, not the table's. Several tables can name the same set in
    // h[3] and differ in linbits alone.
    std::map<int, std::vector<Code>> codes;
    for (const auto& r : records("mpeg_audio_layer3_huffman.txt", "HCODE"))
        codes[std::stoi(r[1])].push_back({std::stoi(r[2]) * 16 + std::stoi(r[3]), r[5]});
    const auto htables = records("mpeg_audio_layer3_huffman.txt", "HTABLE");
    ASSERT_EQ(htables.size(), 32u);
    int checked_codes = 0;
    for (const auto& h : htables) {
        const int t = std::stoi(h[1]);
        SCOPED_TRACE("table " + std::to_string(t));
        const HuffmanTable& table = HUFFMAN_TABLES[t];
        EXPECT_EQ(table.linbits, std::stoi(h[2]));
        if (h[3] == "none") {
            EXPECT_EQ(table.kind, HuffmanKind::NONE);
            continue;
        }
        const auto& list = codes[std::stoi(h[3])];
        ASSERT_FALSE(list.empty());
        if (table.kind == HuffmanKind::LOOKUP) {
            EXPECT_GE(table.lookup_bits, std::stoi(h[5])); // every code fits the index
            std::vector<bool> covered(1u << table.lookup_bits);
            for (const Code& c : list) {
                // A code shorter than the index owns each slot that begins with it. With 3 index
                // bits, "01" has one spare bit and base 2, so it covers slots 2 and 3.
                const int spare = table.lookup_bits - static_cast<int>(c.bits.size());
                const unsigned base = std::stoul(c.bits, nullptr, 2) << spare;
                for (unsigned s = 0; s < (1u << spare); ++s)
                    covered[base + s] = true;
                int value = -1;
                EXPECT_EQ(lookup_decode(table.lookup, table.lookup_bits, c.bits, value),
                          static_cast<int>(c.bits.size()))
                    << c.bits;
                EXPECT_EQ(value, c.value) << c.bits;
                ++checked_codes;
            }
            // The flags were set from the data's codes, so an unset one is a bit pattern for which
            // the data defines no code.
            for (std::size_t slot = 0; slot < covered.size(); ++slot)
                EXPECT_TRUE(covered[slot]) << "slot " << slot << " belongs to no code";
        } else {
            // Ends the test on any other kind, since table.tree is followed below.
            ASSERT_EQ(table.kind, HuffmanKind::TREE);
            EXPECT_TRUE(t == 13 || (t >= 16 && t <= 23));
            for (const Code& c : list) {
                int value = -1;
                EXPECT_EQ(tree_decode(table.tree, c.bits, value), static_cast<int>(c.bits.size()))
                    << c.bits;
                EXPECT_EQ(value, c.value) << c.bits;
                ++checked_codes;
            }
        }
    }
    EXPECT_GT(checked_codes, 1378); // tables sharing codes are checked once each
}

TEST(ParserTables, LookupWidthsAndCountOneTable) {
    if (!data_present()) GTEST_SKIP() << "standard data not found at " << DATA_DIR;
    // Table number to index width. Each further bit doubles a table's slots (13 bits are 8192), so
    // a change of width has to be made here as well.
    const std::map<int, int> widths = {{1, 3},   {2, 6},   {3, 6},   {5, 8},   {6, 7},
                                       {7, 10},  {8, 11},  {9, 9},   {10, 11}, {11, 11},
                                       {12, 10}, {15, 13}, {24, 12}, {31, 12}};
    for (const auto& [t, width] : widths)
        EXPECT_EQ(HUFFMAN_TABLES[t].lookup_bits, width) << t;

    int count = 0;
    for (const auto& r : records("mpeg_audio_layer3_huffman.txt", "QCODE")) {
        // Packs the four one-bit values with v on top: 1, 0, 1, 1 becomes 11.
        const int vwxy =
            std::stoi(r[2]) * 8 + std::stoi(r[3]) * 4 + std::stoi(r[4]) * 2 + std::stoi(r[5]);
        const std::string& bits = r[7];
        if (r[1] == "A") {
            int value = -1;
            EXPECT_EQ(lookup_decode(HUFFMAN_COUNT1_A.data(), HUFFMAN_COUNT1_A_BITS, bits, value),
                      static_cast<int>(bits.size()));
            EXPECT_EQ(value, vwxy) << bits;
        } else {
            // Table B is the four value bits inverted.
            EXPECT_EQ(static_cast<int>(~std::stoul(bits, nullptr, 2) & 15u), vwxy) << bits;
        }
        ++count;
    }
    // Two tables of 16 codes each. This also fails if no record was read.
    EXPECT_EQ(count, 32);
}

TEST(ParserTables, BandSlenAndBitrateTablesEqualTheData) {
    if (!data_present()) GTEST_SKIP() << "standard data not found at " << DATA_DIR;
    for (const auto& r : records("mpeg_audio_layer3_tables.txt", "BITRATE")) {
        // Any tag other than MPEG1 is compared with row 1.
        const int row = r[1] == "MPEG1" ? 0 : 1;
        EXPECT_EQ(LAYER3_BITRATE_KBPS[row][std::stoi(r[2])], std::stoi(r[3])) << r[1] << r[2];
    }
    int rows = 0;
    for (const auto& r : records("mpeg_audio_layer3_tables.txt", "SFB_LONG")) {
        const int rate = std::stoi(r[1]);
        // Finds the row by its sample rate, so the data may list the rates in another order than
        // the table. An unknown rate leaves -1 and is stopped before it is used as an index.
        int index = -1;
        for (int k = 0; k < 9; ++k)
            if (LAYER3_SFB_LONG_RATES[k] == rate) index = k;
        ASSERT_GE(index, 0) << rate;
        // The tag, the rate and 23 band values.
        ASSERT_EQ(r.size(), 25u);
        for (int b = 0; b < 23; ++b)
            EXPECT_EQ(LAYER3_SFB_LONG[index][b], std::stoi(r[2 + b]));
        ++rows;
    }
    EXPECT_EQ(rows, 9);
    for (const auto& r : records("mpeg_audio_layer3_tables.txt", "SLEN_MPEG1")) {
        const int c = std::stoi(r[1]);
        EXPECT_EQ(LAYER3_SLEN_MPEG1[c][0], std::stoi(r[2]));
        EXPECT_EQ(LAYER3_SLEN_MPEG1[c][1], std::stoi(r[3]));
    }
    int lsf = 0;
    for (const auto& r : records("mpeg_audio_layer3_tables.txt", "LSF_SLEN")) {
        const int v = std::stoi(r[2]);
        const LsfSlen& e = r[1] == "normal" ? LAYER3_LSF_SLEN[v] : LAYER3_LSF_SLEN_INTENSITY[v];
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(e.slen[k], std::stoi(r[3 + k])) << r[1] << v;
        EXPECT_EQ(e.nr_of_sfb_table, std::stoi(r[7]));
        EXPECT_EQ(e.preflag, std::stoi(r[8]));
        ++lsf;
    }
    // 512 normal rows and 256 for intensity; a row absent from the data would otherwise go
    // unnoticed.
    EXPECT_EQ(lsf, 512 + 256);
    // Turns the block word into the middle index. kinds.at() throws on an unknown word, where
    // operator[] would silently give 0.
    const std::map<std::string, int> kinds = {{"long", 0}, {"short", 1}, {"mixed", 2}};
    for (const auto& r : records("mpeg_audio_layer3_tables.txt", "NR_OF_SFB"))
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(LAYER3_NR_OF_SFB[std::stoi(r[1])][kinds.at(r[2])][k], std::stoi(r[3 + k]));
}

} // namespace
