// The parser's bit reader: the status of each of its calls that can fail,
// and that a refused call leaves the reader as it was.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "mp3_combiner/bit_reader.h"
#include "tests/mp3_combiner/memory_source.h"

namespace {

using parser_test::memory_read;
using parser_test::MemorySource;

// A source that reads but cannot skip, as a pipe at its end.
int read_without_skip(void* context, std::uint8_t* buffer, int count) {
    // A null buffer is the parser's request to skip, so answering 0 reports that nothing was
    // skipped; ordinary reads still go through memory_read.
    if (buffer == nullptr) return 0;
    return memory_read(context, buffer, count);
}

// The reader is set up with the addresses of this fixture's own source and ring, and the source
// points at its bytes, so a fixture has to stay where it was built and not be copied.
struct Fixture {
    std::vector<std::uint8_t> bytes;
    MemorySource source{&bytes};
    std::array<std::uint8_t, 64> ring{};
    BitReader reader;
    Fixture(std::size_t size, int pending, Mp3ReadFn read_fn = memory_read) : bytes(size, 0xA5) {
        bits_init(reader, read_fn, &source, ring.data(), int(ring.size()));
        // Set by hand in place of a frame parser: the number of bytes the reader may still take
        // from the source. Nothing here ties it to the size of bytes, which lets a case promise
        // more than the source holds.
        reader.pending = pending;
    }
};

bool same_reader(const BitReader& a, const BitReader& b) {
    return a.buffered == b.buffered && a.position == b.position && a.window == b.window &&
           a.window_bits == b.window_bits && a.pending == b.pending;
}

TEST(ParserBitReader, EveryFailingCallGivesItsStatus) {
    const auto nothing = [](BitReader&) {};
    const auto read_12 = [](BitReader& r) { bits_read(r, 12); };
    struct Case {
        const char* what;
        std::size_t source_bytes;
        Mp3ReadFn read_fn;
        std::function<void(BitReader&)> setup;
        std::function<zelto_status(BitReader&)> call;
        zelto_status status;
    };
    // The limits follow from 8 pending bytes. Keeping 9 is one more than is held, and pushing back
    // 64 - window_bits + 1 would make a window of 65 bits. A 5-byte source runs out three bytes
    // before the 8 pending ones are loaded.
    const Case cases[] = {
        {"push back a negative count", 8, memory_read, read_12,
         [](BitReader& r) { return bits_push_back(r, -1); }, ZELTO_BAD_ARGUMENT},
        {"push back past the 64-bit window", 8, memory_read, read_12,
         [](BitReader& r) { return bits_push_back(r, 64 - r.window_bits + 1); },
         ZELTO_BAD_ARGUMENT},
        {"push back what was read", 8, memory_read, read_12,
         [](BitReader& r) { return bits_push_back(r, 12); }, ZELTO_OK},
        {"keep a negative count", 8, memory_read, nothing,
         [](BitReader& r) { return bits_keep_newest(r, -1); }, ZELTO_BAD_ARGUMENT},
        {"keep more than is held", 8, memory_read, nothing,
         [](BitReader& r) { return bits_keep_newest(r, 9); }, ZELTO_BAD_ARGUMENT},
        {"keep the newest, skipping in the source", 8, memory_read, nothing,
         [](BitReader& r) { return bits_keep_newest(r, 3); }, ZELTO_OK},
        {"keep the newest where the source cannot skip", 8, read_without_skip, nothing,
         [](BitReader& r) { return bits_keep_newest(r, 3); }, ZELTO_MP3_ENDED},
        {"load what the source holds", 8, memory_read, nothing,
         [](BitReader& r) { return bits_load_pending(r); }, ZELTO_OK},
        {"load past the end of the source", 5, memory_read, nothing,
         [](BitReader& r) { return bits_load_pending(r); }, ZELTO_MP3_ENDED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f(c.source_bytes, 8, c.read_fn);
        c.setup(f.reader);
        // Taken after setup, so the comparison below covers the tested call alone and not the
        // 12-bit read before it.
        const BitReader before = f.reader;
        EXPECT_EQ(c.call(f.reader), c.status);
        // A call refused as asking the impossible changes nothing.
        if (c.status == ZELTO_BAD_ARGUMENT) {
            EXPECT_TRUE(same_reader(f.reader, before));
        }
    }
}

TEST(ParserBitReader, APushedBackReadReadsTheSameBitsAgain) {
    Fixture f(8, 8);
    // The source keeps the address of the vector, not of its buffer, so the contents can still be
    // replaced here, before the first read.
    f.bytes = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
    // Bits come out most significant first: 0x12, 0x34 and the upper half of 0x56 make 0x12345.
    const std::uint32_t first = bits_read(f.reader, 20);
    ASSERT_EQ(bits_push_back(f.reader, 20), ZELTO_OK);
    EXPECT_EQ(bits_read(f.reader, 20), first);
    EXPECT_EQ(first, 0x12345u);
}

} // namespace
