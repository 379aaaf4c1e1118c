// RIFF WAVE: what the reader accepts and refuses, and every byte the writer
// puts in the header, the sizes after close and the pad byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "sample_file/sample_file.h"
#include "tests/sample_file/sample_test_files.h"

namespace {

using namespace sample_test;

// Builds RIFF WAVE files byte by byte in memory and runs the sample reader and writer over real
// files on disk, checking results, stderr text and raw bytes. The builders nest: format content
// and sample bytes go into chunk, chunks go into riff, and rf64 and huge_format_file then
// overwrite bytes of the finished file. read_wav and write_wav carry bytes to and from the library
// and hand back a result the tests compare. The tests close each FILE themselves, on the writing
// side only after sample_writer_close, which still patches the header. Temporary names are reused
// from case to case, so a file must be finished with before the next one is made.
std::string temp_path(const std::string& name) { return sample_test::temp_path("wav", name); }


// Copies exactly four characters and no terminator, so a short id has to be padded by the caller:
// "fmt " needs its trailing space.
void put_id(Bytes& out, const char* id) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(id[i]));
}
// One chunk: its content, padded to an even length unless `pad` is off; the
// size field says the content's size unless `declared` overrides it.
Bytes chunk(const char* id, const Bytes& content, std::optional<uint32_t> declared = {},
            bool pad = true) {
    Bytes out;
    put_id(out, id);
    // The size is taken before the pad byte is added, so padding is never counted. Three bytes of
    // content give a size field of 3 and a chunk of 8 + 3 + 1 = 12 bytes.
    put_le32(out, declared.value_or(uint32_t(content.size())));
    out.insert(out.end(), content.begin(), content.end());
    if (pad && content.size() % 2 == 1) out.push_back(0);
    return out;
}

// Gives the 16 bytes of a plain format chunk, without id and size. Nothing is checked, so refusal
// cases can pass 0 channels or 20 bits.
Bytes format(uint32_t tag, uint32_t channels, uint32_t rate, uint32_t bits, size_t extra = 0) {
    Bytes out;
    put_le16(out, tag);
    put_le16(out, channels);
    put_le32(out, rate);
    // Bytes per second, multiplied out before the division: 44100 * 2 * 16 / 8 = 176400.
    put_le32(out, rate * channels * bits / 8);
    // Bytes per frame, rounded down: stereo 16-bit gives 4, while the mono 4-bit case gives 4 / 8
    // = 0.
    put_le16(out, channels * bits / 8);
    put_le16(out, bits);
    // Extra bytes follow the 16 known ones and are filled with 0xEE instead of 0, so a reader that
    // took them for fields would not see harmless zeros.
    out.resize(out.size() + extra, 0xEE);
    return out;
}

// Negative values go out as two's complement, low byte first: -2 becomes 0xFFFE and is stored as
// FE FF.
Bytes le16_samples(const std::vector<int>& values) {
    Bytes out;
    for (const int v : values)
        put_le16(out, uint32_t(v) & 0xFFFF);
    return out;
}

// A RIFF WAVE file of these chunks; the RIFF size counts them unless given.
Bytes riff(const std::vector<Bytes>& chunks, std::optional<uint32_t> riff_size = {}) {
    // The body starts with the WAVE id because the RIFF size includes it but not the 8 bytes
    // before it. A 16-byte format and 16 bytes of data give 4 + 24 + 24 = 52.
    Bytes body;
    put_id(body, "WAVE");
    for (const Bytes& c : chunks)
        body.insert(body.end(), c.begin(), c.end());
    Bytes out;
    put_id(out, "RIFF");
    put_le32(out, riff_size.value_or(uint32_t(body.size())));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// A file whose format chunk claims almost 2 GiB.
Bytes huge_format_file(uint32_t riff_size) {
    // The file really holds 4 + 24 = 28 bytes after the RIFF size field. A riff_size of 36 is
    // therefore a small budget that the claimed chunk overruns, and 0xFFFFFFFF sets no useful
    // bound.
    Bytes file = riff({chunk("fmt ", format(1, 1, 8000, 16))}, riff_size);
    // Bytes 16 to 19 are the format chunk's size, after 12 bytes of RIFF header and the 4-byte id.
    // Changing the lowest and the highest turns 0x00000010 into 0x7F0000F0.
    file[16] = 0xF0;
    file[19] = 0x7F;
    return file;
}

// The extensible layout: the plain 16 bytes, then extension size, valid
// bits, channel mask and a sub-format of the family of format tags (or
// `guid_tail` in place of its last 14 bytes).
Bytes extensible(uint32_t sub_tag, uint32_t channels, uint32_t rate, uint32_t bits,
                 uint8_t guid_tail = 0) {
    Bytes out = format(0xFFFE, channels, rate, bits);
    // Counts what follows this field: 2 bytes of valid bits, 4 of channel mask and 16 of
    // sub-format. The whole content is 16 + 2 + 22 = 40 bytes.
    put_le16(out, 22);
    put_le16(out, bits);
    // Stereo gets mask 3, the two front speakers. Any other count gets 4, a single speaker, even
    // in the six-channel case.
    put_le32(out, channels == 2 ? 3 : 4);
    // The sub-format's first two bytes hold the plain format tag, 1 for PCM or 3 for float. They
    // stay intact when guid_tail replaces the rest, which is why the refusal message shows
    // eeee0001.
    put_le16(out, sub_tag);
    const Bytes tail = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                        0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    // A guid_tail of 0 means the standard tail, so 0 itself cannot be used as a filler byte.
    for (const uint8_t b : tail)
        out.push_back(guid_tail != 0 ? guid_tail : b);
    return out;
}

// An RF64 file: a ds64 chunk with the 64-bit sizes, the format, and a data
// chunk whose 32-bit size says 0xFFFFFFFF.
Bytes rf64(const Bytes& format_content, const Bytes& samples, uint64_t data_size) {
    Bytes ds64;
    // Each 64-bit value is stored low half first. The first one, the RIFF size, needs 36 bits, so
    // its high half is 0xF and a reader that kept only 32 bits would see 0xFFFFFFFF.
    for (const uint64_t v : {uint64_t(0xFFFFFFFFF), data_size, uint64_t(0)}) {
        put_le32(ds64, uint32_t(v));
        put_le32(ds64, uint32_t(v >> 32));
    }
    // An empty table of further chunk sizes, which brings the content to 3 * 8 + 4 = 28 bytes.
    put_le32(ds64, 0);
    Bytes file = riff({chunk("ds64", ds64), chunk("fmt ", format_content),
                       chunk("data", samples, 0xFFFFFFFF)},
                      0xFFFFFFFF);
    // riff always writes the id RIFF, so the first four bytes are replaced afterwards; the layout
    // is otherwise the same.
    std::memcpy(file.data(), "RF64", 4);
    return file;
}

// Keeps the low 24 bits of each value, low byte first. -0x800000 becomes 00 00 80, and bits above
// the 24th are dropped.
Bytes le24_samples(const std::vector<int32_t>& values) {
    Bytes out;
    for (const int32_t v : values) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
        out.push_back(uint8_t(v >> 16));
    }
    return out;
}

// Copies each value's bytes as they lie in memory, so NaN and out-of-range values reach the file
// unchanged. This is WAVE order on a little-endian host. Float selects 4-byte or 8-byte samples.
template <typename Float> Bytes float_samples(const std::vector<Float>& values) {
    Bytes out;
    for (const Float v : values) {
        uint8_t b[sizeof v];
        std::memcpy(b, &v, sizeof v);
        out.insert(out.end(), b, b + sizeof v);
    }
    return out;
}

// Ends the refusals for a coding, width or channel count that conversion would cure. Malformed
// files, such as one with data before format, get their reason without it.
const char* const HINT = "Convert it to 16-bit PCM with: sox in.wav -b 16 -c 2 out.wav\n";

// Puts the bytes in a file because the reader works on a FILE. The lambda only opens the reader;
// read_through calls it and gathers the samples, info and messages, and the file must stay open
// until that has returned.
ReadResult read_wav(const Bytes& bytes) {
    const std::string path = temp_path("in.wav");
    write_file(path, bytes);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    ReadResult result =
        read_through([&](SampleReader& reader) { return sample_reader_open(reader, file); });
    std::fclose(file);
    return result;
}

TEST(WavReader, AcceptsTheCodingsAndChunkLayoutsItKnows) {
    struct Case {
        const char* name;
        Bytes file;
        SampleInfo info;
        Samples samples;
    };
    const Bytes fmt16 = chunk("fmt ", format(1, 2, 44100, 16));
    const Bytes four_frames = le16_samples({1, -1, 2, -2, 3, -3, 4, -4});
    // Five little-endian 32-bit values: 0x7FFFFFFF twice, 0x12345678, -1 and the lowest value.
    // Their top halves are the expected 32767, 32767, 0x1234, -1 and -32768.
    const Bytes s32 = {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x7F, 0x78, 0x56,
                       0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x80};
    const Samples stereo = {1, -1, 2, -2, 3, -3, 4, -4};
    // The info column reads channels, rate, length, bits, type. Length counts frames: 16 data
    // bytes / (2 channels * 2 bytes) = 4. It comes from the header, so file_ends_in_data says 8
    // although 2 samples arrive, and it is -1 when the data size is 0xFFFFFFFF. Bits are negative
    // for mu-law and A-law. The 8-bit values follow b * 257 - 32768, so 0x80 gives 128 and not 0.
    const Case cases[] = {
        {"canonical", riff({fmt16, chunk("data", four_frames)}), {2, 44100, 4, 16, 9}, stereo},
        {"format_extension",
         riff({chunk("fmt ", format(1, 2, 44100, 16, 2)), chunk("data", four_frames)}),
         {2, 44100, 4, 16, 9},
         stereo},
        // Odd chunks carry a pad byte, which is skipped with them.
        {"odd_chunks",
         riff({chunk("fmt ", format(1, 2, 44100, 16, 1)), chunk("LIST", {1, 2, 3}),
               chunk("data", four_frames)}),
         {2, 44100, 4, 16, 9},
         stereo},
        {"chunk_before_format",
         riff({chunk("fact", {0, 0, 0, 0}), fmt16, chunk("data", four_frames)}),
         {2, 44100, 4, 16, 9},
         stereo},
        {"unsigned_8",
         riff({chunk("fmt ", format(1, 1, 8000, 8)), chunk("data", {0x00, 0x80, 0xFF})}),
         {1, 8000, 3, 8, 9},
         {-32768, 128, 32767}},
        {"mulaw",
         riff({chunk("fmt ", format(7, 1, 8000, 8)), chunk("data", {0x00, 0x80, 0xFF, 0x02})}),
         {1, 8000, 4, -8, 9},
         {-32124, 32124, 0, -30076}},
        // 0x7FFFFFFF is a sample like any other; the lower 16 bits are dropped.
        {"signed_32",
         riff({chunk("fmt ", format(1, 1, 48000, 32)), chunk("data", s32)}),
         {1, 48000, 5, 32, 9},
         {32767, 32767, 0x1234, -1, -32768}},
        // Whole samples only: a partial one is never delivered, whether the
        // size or the file ends inside it.
        {"partial_sample_in_size",
         riff({chunk("fmt ", format(1, 1, 8000, 16)), chunk("data", {1, 0, 2, 0, 3}),
               chunk("LIST", {9, 9})}),
         {1, 8000, 2, 16, 9},
         {1, 2}},
        {"file_ends_in_data",
         riff({chunk("fmt ", format(1, 1, 8000, 16)), chunk("data", {1, 0, 2, 0, 3}, 16, false)}),
         {1, 8000, 8, 16, 9},
         {1, 2}},
        {"trailing_chunk_unread",
         riff({fmt16, chunk("data", four_frames), chunk("LIST", {5, 5, 5, 5})}),
         {2, 44100, 4, 16, 9},
         stereo},
        // What a writer that cannot seek leaves: both sizes unknown, the
        // data run to the end of the file.
        {"sizes_unknown",
         riff({fmt16, chunk("LIST", {7, 7}), chunk("data", four_frames, 0xFFFFFFFF)}, 0xFFFFFFFF),
         {2, 44100, -1, 16, 9},
         stereo},
        {"data_size_unknown_riff_known",
         riff({fmt16, chunk("data", four_frames, 0xFFFFFFFF)}),
         {2, 44100, -1, 16, 9},
         stereo},
        // Integers by their top 16 bits, floats scaled by 32768, rounded
        // (ties to even) and clipped, A-law by G.711.
        {"signed_24",
         riff({chunk("fmt ", format(1, 1, 48000, 24)),
               chunk("data", le24_samples({0x7FFFFF, 0x123456, -1, -0x800000, 0x0000FF}))}),
         {1, 48000, 5, 24, 9},
         {32767, 0x1234, -1, -32768, 0}},
        {"float_32",
         riff({chunk("fmt ", format(3, 1, 44100, 32)),
               chunk("data", float_samples<float>({0.5f, -1.0f, 1.0f, 2.0f, -3.0f, 1.5f / 32768,
                                                   2.5f / 32768, -0.5f / 32768, std::nanf("")}))}),
         {1, 44100, 9, 32, 9},
         {16384, -32768, 32767, 32767, -32768, 2, 2, 0, 0}},
        {"float_64",
         riff({chunk("fmt ", format(3, 2, 32000, 64)),
               chunk("data", float_samples<double>({0.25, -0.25, 100.0 / 32768, -1e300}))}),
         {2, 32000, 2, 64, 9},
         {8192, -8192, 100, -32768}},
        {"alaw",
         riff({chunk("fmt ", format(6, 1, 8000, 8)), chunk("data", {0xD5, 0x55, 0xAA, 0x2A, 0x80})}),
         {1, 8000, 5, -8, 9},
         {8, -8, 32256, -32256, 5504}},
        {"extensible_pcm_24",
         riff({chunk("fmt ", extensible(1, 2, 48000, 24)),
               chunk("data", le24_samples({0x7FFFFF, -0x800000, 0x010000, 0x00FFFF}))}),
         {2, 48000, 2, 24, 9},
         {32767, -32768, 256, 255}},
        {"extensible_pcm_16",
         riff({chunk("fmt ", extensible(1, 2, 44100, 16)), chunk("data", four_frames)}),
         {2, 44100, 4, 16, 9},
         stereo},
        {"extensible_float",
         riff({chunk("fmt ", extensible(3, 1, 44100, 32)),
               chunk("data", float_samples<float>({-0.5f, 0.0f}))}),
         {1, 44100, 2, 32, 9},
         {-16384, 0}},
        {"rf64", rf64(format(1, 2, 44100, 16), four_frames, 16), {2, 44100, 4, 16, 9}, stereo},
        // The ds64 size counts, not the bytes the file happens to hold.
        {"rf64_size_from_ds64", rf64(format(1, 2, 44100, 16), four_frames, 8),
         {2, 44100, 2, 16, 9},
         {1, -1, 2, -2}},
        {"riff_size_zero",
         riff({fmt16, chunk("data", four_frames)}, 0),
         {2, 44100, 4, 16, 9},
         stereo},
        // A budget that runs out before any format chunk leaves every field 0.
        {"budget_before_format", riff({chunk("LIST", {7, 7})}, 4), {0, 0, 0, 0, 9}, {}},
        {"huge_format_budget_spent", huge_format_file(36), {1, 8000, 0, 16, 9}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadResult result = read_wav(c.file);
        // A failed open ends the whole test here and prints the reader's own messages, since the
        // fields below would mean nothing.
        ASSERT_TRUE(result.opened) << result.messages;
        EXPECT_EQ(result.messages, "");
        EXPECT_EQ(result.info.channels, c.info.channels);
        EXPECT_EQ(result.info.rate, c.info.rate);
        EXPECT_EQ(result.info.length, c.info.length);
        EXPECT_EQ(result.info.bits, c.info.bits);
        EXPECT_EQ(result.info.type, c.info.type);
        EXPECT_EQ(result.samples, c.samples);
    }
}

TEST(WavReader, RefusesWithTheReason) {
    // Valid data placed after a bad format chunk, so that the format is the only thing left to
    // refuse.
    const Bytes data = chunk("data", le16_samples({1, 2}));
    // An empty reason means that only the general closing line is expected, as when the file ends
    // inside a header. short_format declares a RIFF size of 100 so that the missing bytes, not the
    // RIFF size, end the read. In chunk_past_end the RIFF size is right and the LIST chunk claims
    // 100 bytes beyond it.
    const struct {
        const char* name;
        Bytes file;
        std::string reason;
    } cases[] = {
        {"not_wave",
         {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '},
         "Not a RIFF WAVE (.wav) file.\n"},
        {"short_riff_header", {'R', 'I', 'F', 'F', 4, 0, 0}, ""},
        {"short_format", riff({chunk("fmt ", Bytes(10, 0), 16, false)}, 100), ""},
        {"format_too_small", riff({chunk("fmt ", Bytes(14, 0)), data}),
         "Unexpected header size 14, expected 16.\n"},
        {"pcm_20", riff({chunk("fmt ", format(1, 1, 8000, 20)), data}),
         "Can't read 20 bit RIFF WAVE PCM samples (only 8, 16, 24 and 32 bits supported)\n" +
             std::string(HINT)},
        {"mulaw_16", riff({chunk("fmt ", format(7, 1, 8000, 16)), data}),
         "Can't read 16 bit RIFF WAVE MULAW samples (only 8 bits supported)\n" + std::string(HINT)},
        {"alaw_16", riff({chunk("fmt ", format(6, 1, 8000, 16)), data}),
         "Can't read 16 bit RIFF WAVE ALAW samples (only 8 bits supported)\n" + std::string(HINT)},
        {"float_16", riff({chunk("fmt ", format(3, 1, 8000, 16)), data}),
         "Can't read 16 bit RIFF WAVE float samples (only 32 and 64 bits supported)\n" +
             std::string(HINT)},
        {"adpcm", riff({chunk("fmt ", format(2, 1, 8000, 4)), data}),
         "RIFF WAVE format 2 not supported\n" + std::string(HINT)},
        {"extensible_unknown_sub_format",
         riff({chunk("fmt ", extensible(1, 2, 8000, 16, 0xEE)), data}),
         "Can't read RIFF WAVE of 16-bit sub-format eeee0001-eeee-eeee-eeee-eeeeeeeeeeee, "
         "2 channels (sub-format not supported)\n" +
             std::string(HINT)},
        {"extensible_short", riff({chunk("fmt ", format(0xFFFE, 2, 8000, 16, 8)), data}),
         "Extensible RIFF WAVE format chunk too short.\n"},
        {"six_channels", riff({chunk("fmt ", extensible(1, 6, 48000, 24)), data}),
         "Can't read RIFF WAVE of 24-bit PCM, 6 channels (only 1 or 2 channels supported)\n" +
             std::string(HINT)},
        {"no_channels", riff({chunk("fmt ", format(1, 0, 8000, 16)), data}),
         "Can't handle 0 channel samples.\n"},
        {"data_first", riff({data, chunk("fmt ", format(1, 1, 8000, 16))}),
         "Can't read WAVE with DATA before FMT.\n"},
        {"chunk_past_end",
         riff({chunk("fmt ", format(1, 1, 8000, 16)), chunk("LIST", {1, 2}, 100)}),
         "Unexpected end of RIFF WAVE file.\n"},
        // Size unknown and no data chunk: the walk meets the end of the file.
        {"no_data_size_unknown", riff({chunk("fmt ", format(1, 1, 8000, 16))}, 0xFFFFFFFF), ""},
        // A crafted format size is skipped only to the end of the file.
        {"huge_format_size", huge_format_file(0xFFFFFFFF), ""},
    };
    for (const auto& c : cases) {
        const ReadResult result = read_wav(c.file);
        EXPECT_FALSE(result.opened) << c.name;
        // The general line follows every specific reason. Comparing the whole text also catches a
        // second, unwanted message.
        EXPECT_EQ(result.messages, c.reason + "Couldn't read sample header.\n")
            << c.name;
    }
}

TEST(WavReader, ExplicitCodeRefusesOtherMagic) {
    SampleReader reader;
    const std::string path = temp_path("not_riff");
    write_file(path, {'R', 'I', 'F', 'X', 0, 0, 0, 0});
    std::FILE* file = std::fopen(path.c_str(), "rb");
    testing::internal::CaptureStderr();
    // The last argument is the file's magic as a number, first character in the top byte: 0x52
    // 'R', 0x49 'I', 0x46 'F', 0x58 'X'. Naming the type outright does not spare the file the RIFF
    // check.
    EXPECT_NE(sample_reader_open_as(reader, file, WAV_S16, 0x52494658), ZELTO_OK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Not a RIFF file.\nCouldn't read sample header.\n");
    std::fclose(file);
}

// Counts beyond 512 MiB of 16-bit samples stay exact.
TEST(WavReader, LargeDataSizesGiveExactCounts) {
    struct Case {
        uint32_t channels, bits, data_size;
        int32_t length;
    };
    // Lengths are frames: 0x40000002 / 2 = 0x20000001 and 0xFFFFFFF8 / 8 = 0x1FFFFFFF. Counting in
    // bits would overflow 32 bits, and the second size is negative if held as a signed 32-bit
    // number. The third is the largest length an int32_t can hold.
    const Case cases[] = {
        {1, 16, 0x40000002, 0x20000001},
        {2, 32, 0xFFFFFFF8, 0x1FFFFFFF},
        {1, 8, 0x7FFFFFFF, 0x7FFFFFFF},
    };
    for (const Case& c : cases) {
        // The data chunk is empty and only claims its size, so no huge file is needed. The RIFF
        // size counts just the 36 real bytes, so the length has to come from the data chunk's own
        // field.
        const ReadResult result = read_wav(riff(
            {chunk("fmt ", format(1, c.channels, 8000, c.bits)), chunk("data", {}, c.data_size)}));
        ASSERT_TRUE(result.opened);
        EXPECT_EQ(result.info.length, c.length) << c.data_size;
    }
}

struct WriteResult {
    Bytes bytes;
    SampleInfo info{};
    std::string messages;
};

// Runs one whole write: open, a single write call, close. Length is in frames and may disagree
// with the samples given, while the write call takes the total over all channels. Stderr is
// captured across all three steps, because the warnings about a wrong length belong to the result
// too.
WriteResult write_wav(SampleFileType code, int32_t channels, int32_t rate, int32_t length,
                      const Samples& samples) {
    const std::string path = temp_path("out.wav");
    std::FILE* file = std::fopen(path.c_str(), "wb");
    WriteResult result;
    SampleWriter writer;
    testing::internal::CaptureStderr();
    EXPECT_EQ(sample_writer_open(writer, file, code, channels, rate, length), ZELTO_OK);
    // Copied right after opening, so it shows what the writer set up before any sample was
    // written.
    result.info = writer.info;
    EXPECT_EQ(sample_write_16(writer, samples.data(), int(samples.size())), ZELTO_OK);
    EXPECT_EQ(sample_writer_close(writer), ZELTO_OK);
    result.messages = testing::internal::GetCapturedStderr();
    std::fclose(file);
    // Read only after fclose, when everything stdio had buffered is in the file.
    result.bytes = read_file(path);
    return result;
}

TEST(WavWriter, CanonicalHeaderByteForByte) {
    const WriteResult result = write_wav(WAV_S16, 2, 44100, -1, {1, -2, 0x1234, -32768});
    // Four 16-bit samples make 8 data bytes, so the RIFF size is 36 + 8 = 44. The byte rate is
    // 44100 * 4 = 176400 = 0x0002B110, stored as 10 B1 02 00.
    const Bytes expected = {
        'R', 'I', 'F',  'F',  44,   0,    0,    0,    'W',  'A',  'V',  'E',  'f',
        'm', 't', ' ',  16,   0,    0,    0,    1,    0,    2,    0,    0x44, 0xAC,
        0,   0,   0x10, 0xB1, 0x02, 0,    4,    0,    16,   0,    'd',  'a',  't',
        'a', 8,   0,    0,    0,    0x01, 0x00, 0xFE, 0xFF, 0x34, 0x12, 0x00, 0x80,
    };
    EXPECT_EQ(result.bytes, expected);
    EXPECT_EQ(result.info.bits, 16);
    EXPECT_EQ(result.info.type, WAV_S16);
    EXPECT_EQ(result.messages, "");
}

TEST(WavWriter, FieldsSizesAndPadPerCode) {
    // width is the sample width in the header and bits what the writer reports, so mu-law has 8
    // and -8. data_size is the header's claim, which can differ from the bytes written: length 3
    // in stereo 16-bit claims 3 * 2 * 2 = 12, while 4 samples fill only 8.
    struct Case {
        SampleFileType code;
        int32_t channels;
        int32_t length;
        size_t samples;
        uint32_t tag, width, data_size;
        int32_t bits;
        bool pad;
        const char* messages;
    };
    const Case cases[] = {
        {WAV_ULAW, 1, -1, 3, 7, 8, 3, -8, true, ""},
        {WAV_U8, 1, -1, 5, 1, 8, 5, 8, true, ""},
        {WAV_U8, 2, -1, 4, 1, 8, 4, 8, false, ""},
        {WAV_S16, 1, -1, 3, 1, 16, 6, 16, false, ""},
        {WAV_S32, 2, -1, 6, 1, 32, 24, 32, false, ""},
        // A length of 0 is patched like an unknown one.
        {WAV_S16, 1, 0, 3, 1, 16, 6, 16, false, "Warning: wrote 3 samples too much\n"},
        // A known length is trusted: the header keeps the sizes it gives.
        {WAV_ULAW, 1, 3, 3, 7, 8, 3, -8, true, ""},
        {WAV_S16, 2, 2, 4, 1, 16, 8, 16, false, ""},
        {WAV_S16, 2, 3, 4, 1, 16, 12, 16, false, "Warning: left 2 samples unwritten\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "code " << c.code << " channels " << c.channels << " length " << c.length);
        const WriteResult result =
            write_wav(c.code, c.channels, 32000, c.length, Samples(c.samples, 300));
        const Bytes& b = result.bytes;
        const size_t written_bytes = c.samples * c.width / 8;
        // Stops the test when the size is wrong, so that the fixed offsets below are not read from
        // a file too short to hold them.
        ASSERT_EQ(b.size(), 44 + written_bytes + (c.pad ? 1 : 0));
        // The pad byte counts in the RIFF size but not in the data size. Three mu-law bytes give
        // 36 + 3 + 1 = 40 here and 3 at offset 40.
        EXPECT_EQ(le32_at(b, 4), 36 + c.data_size + (c.pad ? 1 : 0));
        EXPECT_EQ(le32_at(b, 16), 16u);
        EXPECT_EQ(le16_at(b, 20), c.tag);
        EXPECT_EQ(le16_at(b, 22), uint32_t(c.channels));
        EXPECT_EQ(le32_at(b, 24), 32000u);
        EXPECT_EQ(le32_at(b, 28), 32000u * c.width / 8 * uint32_t(c.channels));
        EXPECT_EQ(le16_at(b, 32), c.width / 8 * uint32_t(c.channels));
        EXPECT_EQ(le16_at(b, 34), c.width);
        EXPECT_EQ(le32_at(b, 40), c.data_size);
        if (c.pad) {
            EXPECT_EQ(b.back(), 0);
        }
        EXPECT_EQ(result.info.bits, c.bits);
        EXPECT_EQ(result.messages, c.messages);
    }
}

TEST(WavWriter, PlaceholdersUntilClose) {
    SampleWriter writer;
    const std::string path = temp_path("placeholder.wav");
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_EQ(sample_writer_open(writer, file, WAV_S16, 2, 8000, -1), ZELTO_OK);
    // The header may still sit in the stdio buffer. Without the flush, reading the file by its
    // path could find it empty.
    std::fflush(file);
    const Bytes header = read_file(path);
    ASSERT_EQ(header.size(), 44u);
    // An unknown length of -1 goes through the usual sums: -1 * 2 channels * 2 bytes = -4 as the
    // data size, and 36 - 4 = 32 as the RIFF size.
    EXPECT_EQ(le32_at(header, 4), 32u);
    EXPECT_EQ(le32_at(header, 40), uint32_t(-4));
    // Closing with nothing written still patches both sizes, to 36 and 0.
    EXPECT_EQ(sample_writer_close(writer), ZELTO_OK);
    std::fclose(file);
    const Bytes closed = read_file(path);
    EXPECT_EQ(le32_at(closed, 4), 36u);
    EXPECT_EQ(le32_at(closed, 40), 0u);
}

TEST(WavWriter, ThirtyTwoBitFilesReadBackTheSameSamples) {
    const Samples samples = {0, 1, -1, 32767, -32768, 0x1234};
    const WriteResult written = write_wav(WAV_S32, 1, 48000, -1, samples);
    // A 16-bit sample fills the top half of its 32-bit slot, so the two low bytes are zero: 0x1234
    // is stored as 00 00 34 12. The reader keeps just the top half, which makes the round trip
    // exact.
    for (size_t i = 0; i < samples.size(); ++i) {
        EXPECT_EQ(written.bytes[44 + 4 * i], 0);
        EXPECT_EQ(written.bytes[45 + 4 * i], 0);
    }
    const ReadResult read = read_wav(written.bytes);
    EXPECT_EQ(read.info.bits, 32);
    EXPECT_EQ(read.samples, samples);
}

} // namespace

namespace {

// Every sample of an opened reader, taken `run` at a time.
Samples read_in_runs(const Bytes& bytes, int run) {
    SampleReader reader;
    const std::string path = temp_path("runs.wav");
    write_file(path, bytes);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    Samples samples;
    // Captured only to keep the output quiet. The matching call after the if runs on both paths,
    // because googletest allows one stderr capture at a time.
    testing::internal::CaptureStderr();
    if (sample_reader_open(reader, file) == ZELTO_OK) {
        Samples buffer(static_cast<size_t>(run));
        int got;
        // Goes on until a call returns 0, so a short run before the end is accepted here.
        // read_in_chunks is stricter.
        while ((got = sample_read_16(reader, buffer.data(), run)) > 0)
            samples.insert(samples.end(), buffer.begin(), buffer.begin() + got);
        EXPECT_EQ(sample_read_16(reader, buffer.data(), run), 0); // the end stays the end
    }
    testing::internal::GetCapturedStderr();
    std::fclose(file);
    return samples;
}

} // namespace

TEST(WavReader, RunsOfSamplesAreTheSamplesOneByOne) {
    const Bytes samples = le16_samples({1, -2, 3, -4, 5, -6, 7, -8, 9, -10, 11});
    Bytes cut_short = samples;
    cut_short.push_back(0x7F); // half a sample at the end of the file
    const Bytes files[] = {
        // The data chunk ends before the chunk after it.
        riff({chunk("fmt ", format(1, 1, 8000, 16)), chunk("data", samples), chunk("LIST", Bytes(9, 0x55))}),
        // The data chunk claims more than the file holds.
        riff({chunk("fmt ", format(1, 1, 8000, 16)), chunk("data", cut_short, 4000)}),
        riff({chunk("fmt ", format(1, 2, 8000, 16)), chunk("data", {}, 0)}),
        riff({chunk("fmt ", format(1, 1, 8000, 8)), chunk("data", samples)}),
    };
    // read_wav gives the reference for each file. With the 11 samples of the first file, runs of 2
    // and 3 end on a partly filled buffer, and 64 asks for more than there is at once.
    for (const Bytes& file : files) {
        const Samples one_by_one = read_wav(file).samples;
        for (const int run : {2, 3, 64})
            EXPECT_EQ(read_in_runs(file, run), one_by_one) << "runs of " << run;
    }
}

TEST(WavWriter, OneCallWritesWhatSampleBySampleWrites) {
    SampleWriter writer;
    const Samples samples = {1, -2, 0x1234, -32768, 32767, 0, 77};
    // write_wav has closed its file by the time it returns, so the second writer starts on a
    // separate path. The length of 7 matches the sample count, so neither way of writing has a
    // size to correct.
    const Bytes at_once = write_wav(WAV_S16, 1, 8000, 7, samples).bytes;
    const std::string path = temp_path("one_by_one.wav");
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_EQ(sample_writer_open(writer, file, WAV_S16, 1, 8000, 7), ZELTO_OK);
    for (const int16_t sample : samples)
        ASSERT_EQ(sample_write_16(writer, &sample, 1), ZELTO_OK);
    ASSERT_EQ(sample_writer_close(writer), ZELTO_OK);
    std::fclose(file);
    EXPECT_EQ(read_file(path), at_once);
}

namespace {

// Every sample of an opened reader, `run` at a time.
Samples read_in_chunks(const Bytes& bytes, int run) {
    SampleReader reader;
    const std::string path = temp_path("chunks.wav");
    write_file(path, bytes);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    Samples samples;
    if (sample_reader_open(reader, file) == ZELTO_OK) {
        Samples buffer(static_cast<size_t>(run));
        int got;
        // Stops at the first run that is not full, so the reader must fill every run until the
        // data end; a short count at an inner buffer boundary would lose the rest and fail the
        // comparison. When the count is a multiple of run, one more call returns 0 and ends the
        // loop.
        do {
            got = sample_read_16(reader, buffer.data(), run);
            samples.insert(samples.end(), buffer.begin(), buffer.begin() + got);
        } while (got == run);
        EXPECT_EQ(sample_read_16(reader, buffer.data(), run), 0); // the data stay over
    }
    std::fclose(file);
    return samples;
}

} // namespace

// Wide codings are read a buffer at a time: the same samples whatever the
// run length, across buffer boundaries, to a size or to a partial sample at
// the end of the file.
TEST(WavReader, WideCodingsReadInRunsAsSampleBySample) {
    // A fixed seed gives the same bytes on each run of the test. The generator wraps modulo 2^32,
    // and its top byte is used because the low bits of such a generator repeat quickly. 9001 is a
    // multiple of neither 3 nor 4, so both widths leave a partial sample at the end.
    Bytes noise;
    uint32_t state = 12345;
    for (int i = 0; i < 9001; ++i) {
        state = state * 1664525u + 1013904223u;
        noise.push_back(uint8_t(state >> 24));
    }
    // Integers by their top 16 bits: the last two bytes of each sample.
    auto top_bits = [&](size_t width, size_t count) {
        // For width 3, sample i comes from bytes 3i + 1 and 3i + 2; for width 4, from 4i + 2 and
        // 4i + 3. The cast through uint16_t to int16_t restores the sign.
        Samples out;
        for (size_t i = 0; i < count; ++i)
            out.push_back(int16_t(uint16_t(noise[i * width + width - 2] | (noise[i * width + width - 1] << 8))));
        return out;
    };
    std::vector<float> floats;
    std::vector<double> doubles;
    Samples floats_16, doubles_16;
    for (int i = 0; i < 1500; ++i) {
        // The peaks pass 1.0 so that clipping is exercised: 1.2 * 32768 is about 39322 and must
        // come back as 32767.
        floats.push_back(float(std::sin(i * 0.01) * 1.2));
        doubles.push_back(std::cos(i * 0.02) * 1.1);
        // Works from the stored float, not the double it was made from, so the expected value
        // starts from exactly what the file holds. lrint rounds ties to even in the default
        // rounding mode, and the L suffixes match the long it returns, as clamp needs a single
        // type.
        floats_16.push_back(int16_t(std::clamp(std::lrint(floats.back() * 32768.0), -32768L, 32767L)));
        doubles_16.push_back(int16_t(std::clamp(std::lrint(doubles.back() * 32768.0), -32768L, 32767L)));
    }
    Bytes float_bytes = float_samples(floats);
    float_bytes.push_back(0x42); // a partial sample
    // s24_to_size declares 6000 of the noise bytes, which is 2000 samples, and the rest must stay
    // unread. With the size unknown, the data run to the end of the file: 3000 whole samples at 3
    // bytes each, or 2250 at 4.
    const struct {
        const char* name;
        Bytes file;
        Samples expected;
    } cases[] = {
        {"s24_to_size", riff({chunk("fmt ", format(1, 1, 8000, 24)), chunk("data", noise, 6000)}),
         top_bits(3, 2000)},
        {"s24_to_the_end",
         riff({chunk("fmt ", format(1, 1, 8000, 24)), chunk("data", noise, 0xFFFFFFFF)}),
         top_bits(3, 3000)},
        {"s32_stereo", riff({chunk("fmt ", format(1, 2, 8000, 32)), chunk("data", noise, 0xFFFFFFFF)}),
         top_bits(4, 2250)},
        {"f32", riff({chunk("fmt ", format(3, 1, 8000, 32)), chunk("data", float_bytes, 0xFFFFFFFF)}),
         floats_16},
        {"f64_extensible",
         riff({chunk("fmt ", extensible(3, 1, 8000, 64)), chunk("data", float_samples(doubles))}),
         doubles_16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Runs count single samples, not frames, so a run of 1 splits the stereo frames. 1000
        // divides 2000 and 3000 evenly, 1366 divides none of the counts, and 5000 is more than any
        // case holds.
        for (const int run : {1, 2, 1000, 1366, 5000})
            EXPECT_EQ(read_in_chunks(c.file, run), c.expected) << run;
    }
}
