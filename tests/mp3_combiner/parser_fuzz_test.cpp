// Damaged input: lame streams with flipped bytes and cut tails must never
// make the parser read or write outside its buffers (run under the sanitizer
// build), and every call must end in 0, 1 or -2 with a copy that fits.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "mp3_combiner/mp3_parser.h"
#include "tests/mp3_combiner/memory_source.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

using parser_test::memory_read;
using parser_test::MemorySource;

Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ParserDamagedInput, FlippedBytesAndCutTailsStayInBounds) {
    const char* names[] = {"mpeg1_joint_128.mp3", "mpeg1_mono_48k_crc.mp3",
                           "mpeg2_22050_stereo_vbr.mp3", "mpeg25_8000_mono.mp3"};
    const unsigned seed = 20261222;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // A small copy buffer also exercises the tap switching itself off.
    std::vector<std::uint8_t> copy(600);
    for (const char* name : names) {
        const Bytes original = read_file(std::string(ZELTO_TEST_DATA_DIR "/mp3/") + name);
        ASSERT_FALSE(original.empty()) << name;
        for (int trial = 0; trial < 150; ++trial) {
            Bytes damaged = original;
            const int flips = 1 + static_cast<int>(random() % 8);
            for (int f = 0; f < flips; ++f)
                damaged[random() % damaged.size()] ^= static_cast<std::uint8_t>(1 + random() % 255);
            if (trial % 3 == 0) damaged.resize(random() % damaged.size());

            MemorySource source{&damaged};
            Mp3Stream* stream = mp3_open(memory_read, &source, {std::malloc, std::free});
            ASSERT_NE(stream, nullptr);
            int result = ZELTO_OK;
            for (int frame = 0; frame < 200 && result != ZELTO_MP3_ENDED; ++frame) {
                bits_copy_start(stream->main_data, copy.data(), static_cast<int>(copy.size()));
                result = mp3_read_frame(stream);
                const int length = bits_copy_end(stream->main_data);
                ASSERT_TRUE(result == ZELTO_OK || result == ZELTO_MP3_ENDED ||
                            result == ZELTO_MP3_INVALID_FRAME)
                    << result;
                ASSERT_GE(length, 0);
                ASSERT_LE(length, static_cast<int>(copy.size()));
                ASSERT_GE(stream->main_data.buffered, 0);
                ASSERT_LE(stream->main_data.buffered, stream->main_data.ring_size);
                if (stream->status == MP3_STATUS_STOPPED) break;
            }
            mp3_close(stream);
        }
    }
}

} // namespace
