// The decoder's public API: zeltocodec -d's bytes whatever the pieces, and
// statuses for bad arguments and calls out of order.
#include <zelto/zelto.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sample_file/sample_file.h"

namespace {

namespace fs = std::filesystem;

// The program comes from the build tree and the example from the source tree, so zeltocodec has to
// be built before these tests run.
const std::string ZELTOCODEC = std::string(ZELTO_BINARY_DIR) + "/codec_tool/zeltocodec";
const std::string EXAMPLE = std::string(ZELTO_TEST_DATA_DIR) + "/../../examples/example.wav";

using Bytes = std::vector<std::uint8_t>;

// A file that cannot be opened gives an empty vector and no error, so a caller must check the size
// before it skips a header.
Bytes slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Samples are interleaved, so a frame is `channels` of them. After a failed read channels may
// still be 0, and decode divides by it.
struct LowBand {
    int rate = 0, channels = 0;
    std::vector<int16_t> samples;
};

LowBand read_low_band(const fs::path& path) {
    LowBand low;
    SampleReader reader;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr || sample_reader_open(reader, f) != ZELTO_OK) return low;
    low.rate = reader.info.rate;
    low.channels = reader.info.channels;
    int16_t block[4096];
    // The count returned is in samples, not frames, as it is added straight to the block pointer.
    // Zero and negative counts both end the loop, so a read error looks like the end of the file.
    for (int got; (got = sample_read_16(reader, block, 4096)) > 0;)
        low.samples.insert(low.samples.end(), block, block + got);
    std::fclose(f);
    return low;
}

// The state behind collect's context pointer. Channels must be set before the first callback,
// which needs it to turn frames into samples; left at 0, no PCM would be stored.
struct Output {
    Bytes pcm; // little-endian, as a WAV file's data
    int channels = 0;
    // Negative means the output is never refused.
    long long refuse_after = -1;
    long long frames = 0;
};

int collect(void* context, const int16_t* samples, size_t frames) {
    auto& out = *static_cast<Output*>(context);
    for (size_t i = 0; i < frames * size_t(out.channels); ++i) {
        // Splitting by shifts gives the same order on any host: -2, or 0xFFFE, is stored as FE FF.
        out.pcm.push_back(std::uint8_t(samples[i] & 0xFF));
        out.pcm.push_back(std::uint8_t((samples[i] >> 8) & 0xFF));
    }
    out.frames += (long long)frames;
    // The check follows the addition and is strict: with refuse_after at 100, a total of 100 goes
    // on and 101 stops. The frames of the refused call are stored all the same.
    return out.refuse_after >= 0 && out.frames > out.refuse_after ? 1 : 0;
}

// The whole side info first, then the low band, each in pieces of `piece`.
Bytes decode(const LowBand& low, const Bytes& side_info, std::size_t piece,
             zelto_decoder_info& info) {
    // The decoder holds a pointer to this object as its context, so it must stay in place until
    // the decoder is destroyed.
    Output out;
    out.channels = low.channels;
    zelto_decoder* d = nullptr;
    EXPECT_EQ(zelto_decoder_create(&d, low.rate, low.channels, collect, &out), ZELTO_OK);
    // The piece must not be 0, or the loop would not advance. Empty side info makes no call at
    // all.
    for (std::size_t at = 0; at < side_info.size(); at += piece)
        EXPECT_EQ(zelto_decoder_push_side_info(d, side_info.data() + at,
                                               std::min(piece, side_info.size() - at)),
                  ZELTO_OK);
    const std::size_t frames = low.samples.size() / std::size_t(low.channels);
    // Here the position counts frames, so the pointer moves by frames times channels: in stereo
    // with pieces of 7, the second push starts at sample 14.
    for (std::size_t at = 0; at < frames; at += piece)
        EXPECT_EQ(zelto_decoder_push(d, low.samples.data() + at * std::size_t(low.channels),
                                     std::min(piece, frames - at)),
                  ZELTO_OK);
    // The info is read after finish, so that its counts cover the whole stream, and before
    // destroy, which ends the handle's life.
    EXPECT_EQ(zelto_decoder_finish(d), ZELTO_OK);
    zelto_decoder_get_info(d, &info);
    zelto_decoder_destroy(d);
    return out.pcm;
}

TEST(ZeltoDecoderApi, GivesZeltocodecsBytesWhateverThePieces) {
    const fs::path dir = fs::path(ZELTO_BINARY_DIR) / "zelto_decoder_api_test";
    fs::create_directories(dir);
    struct Case {
        const char* options;
        int output_rate;
        int delay;
    };
    for (const Case c : {Case{"", 44100, 67}, Case{"-b 1", 44100, 68}}) {
        SCOPED_TRACE(c.options);
        const std::string low = (dir / "low.wav").string(), zt = (dir / "side.zt").string(),
                          full = (dir / "full.wav").string();
        // The encoder writes both the low band and the side info; the decoder run below reads both
        // and gives the reference output.
        ASSERT_EQ(std::system((ZELTOCODEC + " -e " + c.options + " " + EXAMPLE + " " + low + " " +
                               zt + " 2>/dev/null").c_str()),
                  0);
        ASSERT_EQ(std::system((ZELTOCODEC + " -d " + low + " " + full + " " + zt + " 2>/dev/null").c_str()),
                  0);
        const LowBand band = read_low_band(low);
        // This also catches a failed read, whose zero channel count would make decode divide by
        // zero.
        ASSERT_GT(band.samples.size(), 1000u);
        const Bytes side_info = slurp(zt);
        const Bytes expected = slurp(full);
        ASSERT_GT(expected.size(), 44u);
        for (const std::size_t piece : {std::size_t(1), std::size_t(7), std::size_t(4096)}) {
            SCOPED_TRACE(piece);
            zelto_decoder_info info{};
            // The first 44 bytes are the WAV header, which the callback never sees; the rest must
            // match byte for byte.
            EXPECT_TRUE(decode(band, side_info, piece, info) == Bytes(expected.begin() + 44, expected.end()));
            EXPECT_EQ(info.output_rate_hz, c.output_rate);
            EXPECT_EQ(info.delay_frames, c.delay);
            EXPECT_GT(info.blocks, 100);
            EXPECT_EQ(info.failed_blocks, 0);
        }
    }
}

TEST(ZeltoDecoderApi, ABlockWithoutItsPacketFadesOut) {
    LowBand band{22050, 1, std::vector<int16_t>(22050, 1000)};
    zelto_decoder_info info{};
    const Bytes pcm = decode(band, Bytes(), 4096, info);
    // Two bytes a sample, two output frames for each input frame, 22050 input frames: 88200 bytes,
    // even with no side info.
    EXPECT_EQ(pcm.size(), 2u * 2 * 22050);
    EXPECT_EQ(info.blocks_without_side_info, info.blocks);
    EXPECT_EQ(info.failed_blocks, 0);
    // A packet refused: counted as failed.
    const Bytes broken = {0xD6, 0x00, 0x11, 0x22};
    // decode expects ZELTO_OK from every call, so the refused packet shows only in the count and
    // not in a status.
    decode(band, broken, 4096, info);
    EXPECT_GE(info.failed_blocks, 1);
}

TEST(ZeltoDecoderApi, BadArgumentsAndCallsOutOfOrderGiveStatuses) {
    Output out;
    out.channels = 2;
    zelto_decoder* d = nullptr;
    EXPECT_EQ(zelto_decoder_create(nullptr, 22050, 2, collect, &out), ZELTO_BAD_ARGUMENT);
    EXPECT_EQ(zelto_decoder_create(&d, 22050, 2, nullptr, &out), ZELTO_BAD_ARGUMENT);
    for (const int channels : {0, 3})
        EXPECT_EQ(zelto_decoder_create(&d, 22050, channels, collect, &out), ZELTO_UNSUPPORTED_FORMAT);
    for (const int rate : {0, -1, 268435456})
        EXPECT_EQ(zelto_decoder_create(&d, rate, 2, collect, &out), ZELTO_UNSUPPORTED_FORMAT);
    // None of the refused calls above may have stored a handle.
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(zelto_decoder_push(nullptr, nullptr, 0), ZELTO_BAD_ARGUMENT);
    EXPECT_EQ(zelto_decoder_push_side_info(nullptr, nullptr, 0), ZELTO_BAD_ARGUMENT);
    EXPECT_EQ(zelto_decoder_finish(nullptr), ZELTO_BAD_ARGUMENT);
    EXPECT_EQ(zelto_decoder_get_info(nullptr, nullptr), ZELTO_BAD_ARGUMENT);
    zelto_decoder_destroy(nullptr);

    ASSERT_EQ(zelto_decoder_create(&d, 22050, 2, collect, &out), ZELTO_OK);
    // A null pointer with a nonzero count is refused without harm to the decoder: the push of real
    // samples below still succeeds.
    EXPECT_EQ(zelto_decoder_push(d, nullptr, 3), ZELTO_BAD_ARGUMENT);
    EXPECT_EQ(zelto_decoder_push_side_info(d, nullptr, 3), ZELTO_BAD_ARGUMENT);
    const std::vector<int16_t> silence(2 * 1000, 0);
    EXPECT_EQ(zelto_decoder_push(d, silence.data(), 1000), ZELTO_OK);
    EXPECT_EQ(zelto_decoder_finish(d), ZELTO_OK);
    EXPECT_EQ(out.frames, 2000);
    EXPECT_EQ(zelto_decoder_push(d, silence.data(), 1), ZELTO_BAD_STATE);
    EXPECT_EQ(zelto_decoder_push_side_info(d, "x", 1), ZELTO_BAD_STATE);
    EXPECT_EQ(zelto_decoder_finish(d), ZELTO_BAD_STATE);
    zelto_decoder_destroy(d);

    // The callback's stop holds for good.
    Output stop;
    stop.channels = 1;
    stop.refuse_after = 100;
    // The same buffer now serves as mono, so 1000 frames use only half of its 2000 samples.
    ASSERT_EQ(zelto_decoder_create(&d, 32000, 1, collect, &stop), ZELTO_OK);
    EXPECT_EQ(zelto_decoder_push(d, silence.data(), 1000), ZELTO_OUTPUT_REFUSED);
    EXPECT_EQ(zelto_decoder_push(d, silence.data(), 1), ZELTO_BAD_STATE);
    EXPECT_EQ(zelto_decoder_finish(d), ZELTO_BAD_STATE);
    zelto_decoder_destroy(d);
}

} // namespace
