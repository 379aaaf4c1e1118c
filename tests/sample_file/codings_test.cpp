// The sample codings (G.711 u-law, 8-bit, 16-bit of both orders) and the
// header-less files that carry them, from seekable files and from pipes.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "sample_file/sample_file.h"
#include "tests/sample_file/sample_test_files.h"
#include "sample_file/sample_file_internal.h"

namespace {

using namespace sample_test;

// Checks how the header-less codes turn stored bytes into 16-bit samples and back, and tests the
// u-law functions directly as well. Decoding tests send literal bytes through a temporary file or
// a pipe, take the first four off the stream as the magic and compare the samples the reader
// returns. Encoding tests let the writer fill a second temporary file and compare its bytes. Both
// file names are reused by every call, so the helpers hand back contents rather than paths.
std::string temp_path(const std::string& name) { return sample_test::temp_path("codings", name); }


// Opens a header-less reader the way a caller does: the first four bytes are
// taken from the stream and handed over as the magic.
ReadResult read_headerless(std::FILE* file, SampleFileType code) {
    // The first byte ends up highest: 12 34 80 00 becomes 0x12348000. At the end of a stream the
    // mask would turn EOF into 0xFF, but the inputs here all have at least four bytes.
    uint32_t magic = 0;
    for (int i = 0; i < 4; ++i)
        magic = (magic << 8) | uint32_t(std::getc(file) & 0xFF);
    return read_through(
        [&](SampleReader& reader) { return sample_reader_open_as(reader, file, code, magic); });
}

ReadResult read_headerless_file(const Bytes& bytes, SampleFileType code) {
    const std::string path = temp_path("in.raw");
    write_file(path, bytes);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    ReadResult result = read_headerless(file, code);
    std::fclose(file);
    return result;
}

// The same through a pipe: on standard input, or on a stream of its own.
ReadResult read_headerless_pipe(const Bytes& bytes, SampleFileType code, bool as_stdin) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    // Everything is written before anyone reads, so the data must fit the pipe's buffer or this
    // call would block for good; the cases have at most ten bytes. Closing the write end then lets
    // the reader see the end of the stream.
    EXPECT_EQ(write(fds[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
    close(fds[1]);
    ReadResult result;
    if (as_stdin) {
        // Descriptor 0 is only borrowed: `saved` keeps the original until the read is over. The
        // end-of-file flag of stdin is sticky, so it is cleared on both sides of the read, or one
        // case's end would carry over into the next.
        const int saved = dup(0);
        dup2(fds[0], 0);
        close(fds[0]);
        clearerr(stdin);
        result = read_headerless(stdin, code);
        dup2(saved, 0);
        close(saved);
        clearerr(stdin);
    } else {
        std::FILE* file = fdopen(fds[0], "rb");
        result = read_headerless(file, code);
        std::fclose(file);
    }
    return result;
}

Bytes write_headerless(SampleFileType code, const Samples& samples) {
    SampleWriter writer;
    const std::string path = temp_path("out.raw");
    std::FILE* file = std::fopen(path.c_str(), "wb");
    EXPECT_EQ(sample_writer_open(writer, file, code, 1, 8000, -1), ZELTO_OK);
    EXPECT_EQ(sample_write_16(writer, samples.data(), int(samples.size())), ZELTO_OK);
    EXPECT_EQ(sample_writer_close(writer), ZELTO_OK);
    // Bytes may still sit in the stdio buffer until fclose, so the file is read back only after
    // it.
    std::fclose(file);
    return read_file(path);
}

Bytes every_byte() {
    Bytes bytes(256);
    for (int i = 0; i < 256; ++i)
        bytes[size_t(i)] = uint8_t(i);
    return bytes;
}

TEST(Ulaw, ExpandsAndCompressesAsG711) {
    const std::pair<uint8_t, int16_t> expansions[] = {
        {0x00, -32124}, {0x80, 32124}, {0x7F, 0},    {0xFF, 0},
        {0x02, -30076}, {0x8F, 16764}, {0x70, -120}, {0xF0, 120},
    };
    for (const auto& [code, value] : expansions)
        EXPECT_EQ(ulaw_expand(code), value) << int(code);

    // For 100, the bias of 132 gives 232, which lies in the lowest segment at step 13; 0x0D
    // inverted is 0xF2. The large negative values stop at 0x02, never reaching 0x00.
    const std::pair<int16_t, uint8_t> compressions[] = {
        {0, 0xFF},      {1, 0xFF},      {-1, 0x7F},    {32767, 0x80}, {-32635, 0x02},
        {-32636, 0x02}, {-32768, 0x02}, {32635, 0x80}, {100, 0xF2},   {-100, 0x72},
    };
    for (const auto& [value, code] : compressions)
        EXPECT_EQ(ulaw_compress(value), code) << value;
}

// Code 0x00 expands to -32124, which compresses to 0x02, and 0x7F expands to 0, whose code is
// 0xFF. The other 254 codes must survive unchanged.
TEST(Ulaw, EveryCodeComesBackButTheTwoZeroTraps) {
    for (int code = 0; code < 256; ++code) {
        const int expected = code == 0x00 ? 0x02 : code == 0x7F ? 0xFF : code;
        EXPECT_EQ(ulaw_compress(ulaw_expand(uint8_t(code))), expected) << code;
    }
}

TEST(HeaderlessCodings, DecodeKnownBytes) {
    struct Case {
        SampleFileType code;
        Bytes bytes;
        Samples expected;
    };
    // An unsigned byte b fills both halves of the sample: b * 257 - 32768, so 0x80 gives 128 and
    // 0x7F gives -129. Signed bytes follow the same rule once their top bit is flipped.
    const Case cases[] = {
        {RAW_U8, {0x80, 0x00, 0xFF, 0x7F}, {128, -32768, 32767, -129}},
        {RAW_S8, {0x00, 0x80, 0x7F, 0xFF}, {128, -32768, 32767, -129}},
        {RAW_ULAW, {0x00, 0x80, 0x7F, 0x02}, {-32124, 32124, 0, -30076}},
        {RAW_U16_BE, {0x80, 0x00, 0x00, 0x00, 0xFF, 0xFF}, {0, -32768, 32767}},
        {RAW_S16_BE, {0x12, 0x34, 0x80, 0x00, 0xFF, 0xFE}, {4660, -32768, -2}},
        {RAW_S16_LE_STEREO,
         {0x34, 0x12, 0x00, 0x80, 0xFE, 0xFF, 0xFF, 0x7F},
         {4660, -32768, -2, 32767}},
    };
    for (const Case& c : cases) {
        const ReadResult result = read_headerless_file(c.bytes, c.code);
        ASSERT_TRUE(result.opened) << c.code;
        EXPECT_EQ(result.samples, c.expected) << c.code;
    }
}

TEST(HeaderlessCodings, EncodeKnownSamples) {
    struct Case {
        SampleFileType code;
        Samples samples;
        Bytes expected;
    };
    // The 8-bit linear codes keep the high byte without rounding: 255 still gives 0x80 in RAW_U8,
    // and 256 is the first to give 0x81.
    const Case cases[] = {
        {RAW_U8, {-1, 0, 32767, -32768, 255, 256}, {0x7F, 0x80, 0xFF, 0x00, 0x80, 0x81}},
        {RAW_S8, {-1, 0, 32767, -32768, 256}, {0xFF, 0x00, 0x7F, 0x80, 0x01}},
        {RAW_ULAW, {0, -1, 32767, -32768}, {0xFF, 0x7F, 0x80, 0x02}},
        {RAW_U16_BE, {0, -32768, 32767, 4660}, {0x80, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x92, 0x34}},
        {RAW_S16_BE, {4660, -2}, {0x12, 0x34, 0xFF, 0xFE}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(write_headerless(c.code, c.samples), c.expected) << c.code;
}

TEST(HeaderlessCodings, EveryByteComesBackThroughTheEightBitCodes) {
    const Bytes bytes = every_byte();
    for (const SampleFileType code : {RAW_U8, RAW_S8, RAW_ULAW}) {
        const ReadResult result = read_headerless_file(bytes, code);
        Bytes expected = bytes;
        if (code == RAW_ULAW) {
            expected[0x00] = 0x02;
            expected[0x7F] = 0xFF;
        }
        EXPECT_EQ(write_headerless(code, result.samples), expected) << code;
    }
}

TEST(HeaderlessFiles, LengthFromTheFileSize) {
    struct Case {
        SampleFileType code;
        size_t file_bytes;
        int32_t channels;
        int32_t bits;
        int32_t length;
    };
    // Length counts samples per channel, including the four bytes taken as magic. The odd byte of
    // 1001 is dropped, giving 500, and 1000 stereo bytes make 250.
    const Case cases[] = {
        {RAW_U8, 10, 1, 8, 10},
        {RAW_ULAW, 10, 1, -8, 10},
        {RAW_S16_BE, 1000, 1, 16, 500},
        {RAW_U16_BE, 1001, 1, 16, 500},
        {RAW_S16_LE_STEREO, 1000, 2, 16, 250},
    };
    for (const Case& c : cases) {
        const ReadResult result = read_headerless_file(Bytes(c.file_bytes, 0x11), c.code);
        ASSERT_TRUE(result.opened);
        EXPECT_EQ(result.messages, "");
        EXPECT_EQ(result.info.channels, c.channels);
        EXPECT_EQ(result.info.rate, 0);
        EXPECT_EQ(result.info.bits, c.bits);
        EXPECT_EQ(result.info.length, c.length) << c.code;
        EXPECT_EQ(result.info.type, c.code);
    }
}

// Every byte is delivered once from the first on, whether the stream was
// rewound or the four bytes already taken come back from the reader.
TEST(HeaderlessFiles, PipesDeliverTheSameSamplesWithAWarning) {
    struct Case {
        SampleFileType code;
        Bytes bytes;
        Samples expected;
    };
    // The stereo case shows that the cut is made per sample, not per frame: seven bytes yield
    // three samples, the last without its partner.
    const Case cases[] = {
        {RAW_U8,
         {0x00, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0xFF},
         {-32768, -28656, -24544, -20432, -16320, -12208, -8096, -3984, 128, 32767}},
        // Partial last samples are dropped, also when the pending bytes run out
        // in the middle of one.
        {RAW_S16_BE, {0x12, 0x34, 0x00, 0x01, 0x7F}, {4660, 1}},
        {RAW_S16_LE_STEREO, {0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04}, {1, 2, 3}},
        {RAW_U16_BE, {0x80, 0x05, 0x80, 0x00, 0x7F}, {5, 0}},
    };
    for (const Case& c : cases) {
        const ReadResult from_file = read_headerless_file(c.bytes, c.code);
        EXPECT_EQ(from_file.samples, c.expected) << c.code;
        for (const bool as_stdin : {true, false}) {
            const ReadResult piped = read_headerless_pipe(c.bytes, c.code, as_stdin);
            ASSERT_TRUE(piped.opened);
            EXPECT_EQ(piped.messages, "Warning: sample size couldn't be determined\n");
            EXPECT_EQ(piped.info.length, -1);
            EXPECT_EQ(piped.samples, c.expected) << c.code << (as_stdin ? " stdin" : " pipe");
        }
    }
}

} // namespace
