// The side-info extraction finds each frame's main data from the
// part2_3_length sums alone: the same extent as walking every Huffman code
// word (the combiner's parser does that), on frames of every MPEG version,
// mode and CRC. And the walk over damaged streams stays in bounds and keeps
// one entry per block.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "mp3_combiner/mp3_parser.h"
#include "zlx_decoder/extract_side_info.h"
#include "zlx_decoder/frame_sync.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes read_file(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A file descriptor that reads `bytes`, as a pipe would hand them on.
int fd_of(const Bytes& bytes) {
    const int fd = memfd_create("stream", 0);
    if (fd < 0) return -1;
    if (!bytes.empty() && write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) return -1;
    lseek(fd, 0, SEEK_SET);
    return fd;
}

struct MemorySource {
    const Bytes* bytes;
    std::size_t at = 0;
};

int memory_read(void* context, std::uint8_t* buffer, int count) {
    auto& s = *static_cast<MemorySource*>(context);
    int done = 0;
    for (; done < count && s.at < s.bytes->size(); ++done, ++s.at)
        if (buffer != nullptr) buffer[done] = (*s.bytes)[s.at];
    return done;
}

const char* const FIXTURES[] = {
    "mpeg1_32k_short_blocks.mp3", "mpeg1_joint_128.mp3",         "mpeg1_mono_48k_crc.mp3",
    "mpeg25_11025_joint_vbr.mp3", "mpeg25_12000_stereo.mp3",     "mpeg25_8000_mono.mp3",
    "mpeg2_16k_joint_abr_crc.mp3", "mpeg2_22050_stereo_vbr.mp3", "mpeg2_24000_mono.mp3",
};

TEST(ExtractSideInfo, MainDataEndsWhereTheHuffmanWalkEnds) {
    for (const char* name : FIXTURES) {
        SCOPED_TRACE(name);
        const Bytes file = read_file(std::string(ZELTO_TEST_DATA_DIR) + "/mp3/" + name);
        ASSERT_FALSE(file.empty());

        // The part2_3_length sums, frame by frame.
        std::vector<long> begins, lengths;
        FrameWalker walker;
        const int fd = fd_of(file);
        ASSERT_GE(fd, 0);
        frame_walker_init(walker, fd, false);
        const std::uint8_t* frame = nullptr;
        for (long length; (length = frame_walker_next(walker, &frame)) > 0;) {
            FrameHeader h;
            ASSERT_TRUE(parse_frame_header(frame, h));
            long begin = 0, bits = 0;
            read_side_information(frame + 4 + h.crc_bytes, h, begin, bits);
            begins.push_back(begin);
            lengths.push_back((bits + 7) / 8);
        }
        close(fd);

        // The parser's walk over every code word.
        MemorySource source{&file};
        Mp3Stream* stream = mp3_open(memory_read, &source, {std::malloc, std::free});
        ASSERT_NE(stream, nullptr);
        std::uint8_t main_data[4096];
        std::size_t k = 0;
        for (;; ++k) {
            bits_copy_start(stream->main_data, main_data, sizeof main_data);
            const int result = mp3_read_frame(stream);
            const long walked = bits_copy_end(stream->main_data);
            if (result != ZELTO_OK) break;
            ASSERT_LT(k, begins.size());
            EXPECT_EQ(begins[k], stream->main_data_begin) << "frame " << k;
            EXPECT_EQ(lengths[k], walked) << "frame " << k;
        }
        mp3_close(stream);
        EXPECT_GT(k, 5u);
    }
}

TEST(ExtractSideInfo, DamagedStreamsKeepOneEntryPerBlock) {
    // Truncations and byte flips of a real stream, and garbage: every frame
    // walked gives its blocks' entries (two or three per frame, the last
    // frame perhaps fewer), and nothing reads out of bounds.
    const Bytes file =
        read_file(std::string(ZELTO_TEST_DATA_DIR) + "/mp3/mpeg2_22050_stereo_vbr.mp3");
    ASSERT_FALSE(file.empty());
    std::mt19937 random(20261225);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        Bytes damaged = file;
        if (round % 3 == 0) damaged.resize(random() % file.size());
        const int flips = round % 3 == 1 ? 1 + int(random() % 40) : 0;
        for (int i = 0; i < flips; ++i) damaged[random() % damaged.size()] ^= std::uint8_t(1 + random() % 255);
        if (round % 3 == 2)
            for (auto& b : damaged) b = std::uint8_t(random());
        const int fd = fd_of(damaged);
        ASSERT_GE(fd, 0);
        FrameWalker walker;
        frame_walker_init(walker, fd, round % 2 == 0);
        SideInfoExtractor extractor;
        side_info_extractor_init(extractor);
        std::vector<std::uint8_t> entries;
        const std::uint8_t* frame = nullptr;
        for (long length; (length = frame_walker_next(walker, &frame)) > 0;)
            side_info_extractor_take(extractor, frame, length, entries);
        side_info_extractor_finish(extractor, entries);
        close(fd);
        const PacketSplitter& s = extractor.splitter;
        EXPECT_EQ(s.frames, extractor.frames);
        if (s.frames > 0) {
            EXPECT_GE(s.blocks, 2 * (s.frames - 1));
            EXPECT_LE(s.blocks, 3 * s.frames);
        }
    }
}

} // namespace
