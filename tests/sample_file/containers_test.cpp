// Sun AU, IFF 8SVX and LB16: what the readers accept and refuse, what the
// writers put in every header field and size, and what sox makes of both.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sample_file/sample_file.h"
#include "tests/sample_file/sample_test_files.h"

namespace {

using namespace sample_test;

// Builds AU, 8SVX, LB16 and WAVE files in memory, byte by byte, and checks what the reader reports
// for them, then runs the writers and checks the bytes they leave. The small builders put together
// headers and chunks whose size fields can disagree with the data, which is how the refusal cases
// are made. Input passes through one temporary file and output through another, and a test that
// reads its own output back must do so before the next write replaces it. Child processes cover
// writing to standard output, and sox, where installed, serves as an independent reader and
// writer.
std::string temp_path(const std::string& name) { return sample_test::temp_path("containers", name); }

ReadResult read_all(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    // A path that cannot be opened gives a default ReadResult instead of a test failure, so
    // callers check `opened` themselves.
    if (file == nullptr) return {};
    ReadResult result =
        read_through([&](SampleReader& reader) { return sample_reader_open(reader, file); });
    std::fclose(file);
    return result;
}

ReadResult read_bytes(const Bytes& bytes) {
    const std::string path = temp_path("input.bin");
    write_file(path, bytes);
    return read_all(path);
}

// Writes `samples` with a writer opened with `length` and returns the file.
Bytes write_samples(SampleFileType type, int channels, int rate, int length,
                    const std::vector<int16_t>& samples, std::string* messages = nullptr) {
    const std::string path = temp_path("output.bin");
    std::FILE* file = std::fopen(path.c_str(), "wb");
    SampleWriter writer;
    // Capturing keeps the writer's messages out of the test log, and the capture has to be ended
    // before another one starts.
    testing::internal::CaptureStderr();
    EXPECT_EQ(sample_writer_open(writer, file, type, channels, rate, length), ZELTO_OK);
    EXPECT_EQ(sample_write_16(writer, samples.data(), int(samples.size())), ZELTO_OK);
    // The writer is closed while the stream is still open, because with a length of -1 the header
    // sizes are filled in only now. The fclose below then flushes everything before the file is
    // read.
    EXPECT_EQ(sample_writer_close(writer), ZELTO_OK);
    const std::string printed = testing::internal::GetCapturedStderr();
    if (messages != nullptr) *messages = printed;
    std::fclose(file);
    return read_file(path);
}

// Opens, writes and closes a writer on standard output (in a child process);
// exits with the status of the step that failed, else 0.
void open_write_close_on_stdout(SampleFileType type, int channels, int rate) {
    const int16_t samples[2] = {100, -100};
    SampleWriter writer;
    const zelto_status opened = sample_writer_open(writer, stdout, type, channels, rate, -1);
    // Statuses are negated to make exit codes, which are small non-negative numbers. The caller
    // negates the expected status in the same way.
    if (opened != ZELTO_OK) std::exit(-int(opened));
    sample_write_16(writer, samples, 2);
    std::exit(-int(sample_writer_close(writer)));
}

// Produces exactly 24 bytes, the magic and five big-endian words. An `offset` above 24 promises
// annotation bytes, which the caller has to append itself.
Bytes au_header(uint32_t offset, uint32_t size, uint32_t encoding, uint32_t rate,
                uint32_t channels) {
    Bytes b;
    put_text(b, ".snd");
    for (uint32_t v : {offset, size, encoding, rate, channels})
        put_be32(b, v);
    return b;
}

// `size` is written as given and not checked against `content`. ANNO with four bytes and size 3 is
// therefore an odd chunk plus its pad byte, while two bytes with size 10 make a file that ends
// inside the chunk.
Bytes svx_chunk(const char* id, const Bytes& content, uint32_t size) {
    Bytes b;
    put_text(b, id);
    put_be32(b, size);
    b.insert(b.end(), content.begin(), content.end());
    return b;
}

// The fields add up to the 20 bytes the reader insists on: three 32-bit words, the 16-bit rate,
// two single bytes and a last 32-bit word. The reader takes `one_shot` plus `repeat` as the body
// size, so 6 and 2 need a BODY of 8.
Bytes vhdr(uint32_t one_shot, uint32_t repeat, uint16_t rate) {
    Bytes b;
    put_be32(b, one_shot);
    put_be32(b, repeat);
    put_be32(b, 0);
    put_be16(b, rate);
    b.push_back(1);
    b.push_back(0);
    put_be32(b, 0x10000);
    return b;
}

Bytes svx_file(const std::vector<Bytes>& chunks, int32_t form_size = -1) {
    Bytes body;
    put_text(body, "8SVX");
    for (const Bytes& c : chunks)
        body.insert(body.end(), c.begin(), c.end());
    Bytes b;
    put_text(b, "FORM");
    // By default the FORM size is the true one, counting the four bytes of "8SVX" but not the
    // eight of "FORM" and the size itself. A value of zero or more replaces it, which lets a case
    // claim too little or too much.
    put_be32(b, form_size >= 0 ? uint32_t(form_size) : uint32_t(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

Bytes chan(uint32_t code) {
    Bytes b;
    put_be32(b, code);
    return b;
}

// The four header words are in the host's byte order, unlike the big-endian AU and 8SVX fields.
// `sample_count` covers all channels together, so 6 in a stereo file means a length of 3.
Bytes lb16_file(uint32_t sample_count, int32_t rate, uint32_t channel_word, size_t data_bytes) {
    Bytes b;
    put_host32(b, 0x4C423136);
    put_host32(b, sample_count);
    put_host32(b, uint32_t(rate));
    put_host32(b, channel_word);
    for (size_t i = 0; i < data_bytes; ++i)
        b.push_back(uint8_t(i + 1));
    return b;
}

Bytes filler(size_t count, uint8_t first = 0) {
    Bytes b(count);
    for (size_t i = 0; i < count; ++i)
        b[i] = uint8_t(first + i);
    return b;
}

// `a` is taken by value, so the argument of the caller stays as it was and calls can be nested.
Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// `length` counts samples per channel, as the header claims them, while `samples` counts the
// values really delivered over all channels. They differ on purpose in the short AU file: 100
// bytes claimed make a length of 50, but the 21 bytes present yield 10 samples.
struct ReaderCase {
    const char* name;
    Bytes file;
    bool opened;
    int channels, rate, length, bits, type;
    size_t samples;
    // The complete expected text, compared for equality, so an additional warning fails the case
    // too.
    const char* messages;
};

TEST(ContainerReaders, AcceptAndRefuse) {
    // The row with FORM size 40 is tuned to the byte. ANNO takes 8 + 3 and VHDR 8 + 20, together
    // 39, so one byte of budget is left and BODY is still read; counting the pad byte would use up
    // all 40. In the LB16 row with count 7, two channels give a length of 3, so only 6 samples
    // come out although the data hold 7.
    const ReaderCase cases[] = {
        {"au ulaw mono reads exactly its data size",
         concat(au_header(24, 100, 1, 8000, 1), filler(120)), true, 1, 8000, 100, -8, 5, 100, ""},
        {"au s16 stereo", concat(au_header(24, 400, 3, 44100, 2), filler(400)), true, 2, 44100, 100,
         16, 5, 200, ""},
        {"au annotation skipped", concat(au_header(32, 4, 1, 8000, 1), filler(12)), true, 1, 8000,
         4, -8, 5, 4, ""},
        {"au short file ends at its end", concat(au_header(24, 100, 3, 8000, 1), filler(21)), true,
         1, 8000, 50, 16, 5, 10, ""},
        {"au unknown size reads to the end",
         concat(au_header(24, 0xFFFFFFFF, 1, 8000, 1), filler(7)), true, 1, 8000, -1, -8, 5, 7, ""},
        {"au 8-bit linear refused", concat(au_header(24, 4, 2, 8000, 1), filler(4)), false, 0, 0, 0,
         0, 0, 0, "Not an 8-bit ulaw nor 16-bit linear au.\nCouldn't read sample header.\n"},
        {"au no channels refused", concat(au_header(24, 4, 1, 8000, 0), filler(4)), false, 0, 0, 0,
         0, 0, 0, "Can't handle 0 channel samples.\nCouldn't read sample header.\n"},
        {"au annotation past the end refused", au_header(64, 4, 1, 8000, 1), false, 0, 0, 0, 0, 0,
         0, "Couldn't read sample header.\n"},
        {"8svx plain",
         svx_file({svx_chunk("VHDR", vhdr(6, 2, 22050), 20), svx_chunk("BODY", filler(8), 8)}),
         true, 1, 22050, 8, 8, 4, 8, ""},
        {"8svx chan 6 halves the length",
         svx_file({svx_chunk("VHDR", vhdr(8, 0, 8000), 20), svx_chunk("CHAN", chan(6), 4),
                   svx_chunk("BODY", filler(8), 8)}),
         true, 2, 8000, 4, 8, 4, 8, ""},
        {"8svx chan code 3 ignored",
         svx_file({svx_chunk("VHDR", vhdr(2, 0, 8000), 20), svx_chunk("CHAN", chan(3), 4),
                   svx_chunk("BODY", filler(2), 2)}),
         true, 1, 8000, 2, 8, 4, 2, "Warning: unrecognized CHAN code 3, ignoring\n"},
        {"8svx odd annotation and its pad byte skipped",
         svx_file({svx_chunk("ANNO", filler(4), 3), svx_chunk("VHDR", vhdr(2, 0, 8000), 20),
                   svx_chunk("BODY", filler(2), 2)}),
         true, 1, 8000, 2, 8, 4, 2, ""},
        {"8svx pad byte not taken from the budget",
         svx_file({svx_chunk("ANNO", filler(4), 3), svx_chunk("VHDR", vhdr(2, 0, 8000), 20),
                   svx_chunk("BODY", filler(2), 2)},
                  40),
         true, 1, 8000, 2, 8, 4, 2, ""},
        {"8svx channel chunk without a voice header",
         svx_file({svx_chunk("CHAN", chan(6), 4)}, 12), false, 0, 0, 0, 0, 0, 0,
         "No voice header in 8SVX file.\nCouldn't read sample header.\n"},
        {"8svx chan size 8 refused",
         svx_file({svx_chunk("VHDR", vhdr(2, 0, 8000), 20), svx_chunk("CHAN", filler(8), 8)}),
         false, 0, 0, 0, 0, 0, 0,
         "Unexpected CHAN size 8, expected 4.\nCouldn't read sample header.\n"},
        {"8svx vhdr size refused", svx_file({svx_chunk("VHDR", filler(24), 24)}), false, 0, 0, 0, 0,
         0, 0, "Unexpected header size 24, expected 20.\nCouldn't read sample header.\n"},
        {"8svx body size mismatch",
         svx_file({svx_chunk("VHDR", vhdr(100, 0, 8000), 20), svx_chunk("BODY", filler(99), 99)}),
         false, 0, 0, 0, 0, 0, 0,
         "VHDR claimed body size 100, BODY claims 99\nCouldn't read sample header.\n"},
        {"8svx body before vhdr", svx_file({svx_chunk("BODY", filler(2), 2)}), false, 0, 0, 0, 0, 0,
         0, "Can't read 8SVX with BODY before VHDR.\nCouldn't read sample header.\n"},
        {"8svx cut inside a skipped chunk", svx_file({svx_chunk("ANNO", filler(2), 10)}, 100),
         false, 0, 0, 0, 0, 0, 0, "Unexpected end of 8SVX file.\nCouldn't read sample header.\n"},
        {"8svx without a voice header", svx_file({svx_chunk("VHDR", vhdr(2, 0, 8000), 20)}, 0),
         false, 0, 0, 0, 0, 0, 0, "No voice header in 8SVX file.\nCouldn't read sample header.\n"},
        {"aiff is not 8svx",
         concat(concat(Bytes{'F', 'O', 'R', 'M', 0, 0, 0, 4}, Bytes{'A', 'I', 'F', 'F'}), {}),
         false, 0, 0, 0, 0, 0, 0, "Not an IFF 8SVX file.\nCouldn't read sample header.\n"},
        {"lb16 stereo", lb16_file(6, 32000, 2, 12), true, 2, 32000, 3, 16, 12, 6, ""},
        {"lb16 count 0 reads to the end", lb16_file(0, 8000, 1, 7), true, 1, 8000, 0, 16, 12, 3,
         ""},
        {"lb16 partial frame never delivered", lb16_file(7, 8000, 2, 14), true, 2, 8000, 3, 16, 12,
         6, ""},
        {"lb16 channel byte only", lb16_file(4, 8000, 0x0101, 8), true, 1, 8000, 4, 16, 12, 4, ""},
        {"lb16 channel byte 0 refused", lb16_file(4, 8000, 0x100, 8), false, 0, 0, 0, 0, 0, 0,
         "Can't handle 0 channel samples.\nCouldn't read sample header.\n"},
    };
    for (const ReaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadResult r = read_bytes(c.file);
        EXPECT_EQ(r.messages, c.messages);
        // A mismatch here ends the whole test, not just this row, since the fields below mean
        // nothing if the outcome itself is wrong.
        ASSERT_EQ(r.opened, c.opened);
        // Refused rows carry zeros as placeholders, which are never compared.
        if (!c.opened) continue;
        EXPECT_EQ(r.info.channels, c.channels);
        EXPECT_EQ(r.info.rate, c.rate);
        EXPECT_EQ(r.info.length, c.length);
        EXPECT_EQ(r.info.bits, c.bits);
        EXPECT_EQ(r.info.type, c.type);
        EXPECT_EQ(r.samples.size(), c.samples);
    }
}

TEST(ContainerReaders, FirstSampleFollowsTheHeader) {
    // The byte at the data offset is the first sample: 0x10 as signed
    // 16-bit big-endian with 0x20 is 0x1020.
    Bytes au = concat(au_header(28, 2, 3, 8000, 1), {0xEE, 0xEE, 0xEE, 0xEE, 0x10, 0x20});
    EXPECT_EQ(read_bytes(au).samples, std::vector<int16_t>{0x1020});

    // Signed 8-bit body bytes spread over 16 bits: 0x7F is 32767, 0x80 -32768.
    Bytes svx =
        svx_file({svx_chunk("VHDR", vhdr(2, 0, 8000), 20), svx_chunk("BODY", {0x7F, 0x80}, 2)});
    EXPECT_EQ(read_bytes(svx).samples, (std::vector<int16_t>{32767, -32768}));
}

TEST(ContainerReaders, Lb16MagicIsHostOrder) {
    // On this host the bytes "LB16" are not the magic 0x4C423136.
    Bytes b{'L', 'B', '1', '6'};
    // Twenty bytes hold a whole LB16 header with zeros after the magic. On a big-endian host the
    // magic would match, yet the channel byte of 0 is still refused, so `opened` is false on
    // either kind of host and only the message depends on the byte order.
    b.resize(20);
    const ReadResult r = read_bytes(b);
    EXPECT_FALSE(r.opened);
    if (!host_is_big_endian()) {
        EXPECT_EQ(r.messages, "Cannot read unknown file type (0000000e)\n");
    }
}

TEST(ContainerReaders, ExplicitCodeRefusesOtherMagic) {
    // A reader opened with its code checks the magic the caller read.
    struct Case {
        SampleFileType code;
        const char* message;
    };
    const Case cases[] = {
        {AU_ULAW, "Not an AU file.\n"},
        {AU_S16, "Not an AU file.\n"},
        {IFF_8SVX, "Not an IFF file.\n"},
        {LB16, "Not a LB16 file.\n"},
    };
    const std::string path = temp_path("other_magic.bin");
    // Neither these zero bytes nor the magic passed below is one that the listed codes accept, so
    // each reader has to stop at its magic check.
    write_file(path, Bytes(32, 0));
    for (const Case& c : cases) {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        const ReadResult r = read_through([&](SampleReader& reader) {
            return sample_reader_open_as(reader, file, c.code, 0x52494646);
        });
        std::fclose(file);
        EXPECT_FALSE(r.opened) << c.code;
        EXPECT_EQ(r.messages, std::string(c.message) + "Couldn't read sample header.\n") << c.code;
    }
}

TEST(ContainerWriters, AuHeaderAndPatchedSize) {
    // Length -1 means unknown, so the size field can only be right if closing the writer patched
    // it: five samples of two bytes make 10, and with the 24 header bytes the file has 34.
    const Bytes s16 = write_samples(AU_S16, 1, 8000, -1, {1, 2, 3, 4, -1});
    ASSERT_EQ(s16.size(), 34u);
    EXPECT_EQ(std::memcmp(s16.data(), ".snd", 4), 0);
    EXPECT_EQ(be32_at(s16, 4), 24u);
    EXPECT_EQ(be32_at(s16, 8), 10u);
    EXPECT_EQ(be32_at(s16, 12), 3u);
    EXPECT_EQ(be32_at(s16, 16), 8000u);
    EXPECT_EQ(be32_at(s16, 20), 1u);
    EXPECT_EQ(s16[32], 0xFF);
    EXPECT_EQ(s16[33], 0xFF);

    // A known length is written up front and never patched.
    const Bytes ulaw = write_samples(AU_ULAW, 2, 48000, 2, {0, 0, 32767, -32768});
    ASSERT_EQ(ulaw.size(), 28u);
    EXPECT_EQ(be32_at(ulaw, 8), 4u);
    EXPECT_EQ(be32_at(ulaw, 12), 1u);
    EXPECT_EQ(be32_at(ulaw, 20), 2u);
    EXPECT_EQ((Bytes(ulaw.begin() + 24, ulaw.end())), (Bytes{0xFF, 0xFF, 0x80, 0x02}));
}

TEST(ContainerWriters, SvxHeaderPadByteAndPatchedSizes) {
    // Three body bytes are an odd count, so one pad byte follows: 48 header bytes, 3 samples and
    // the pad make 52.
    const Bytes b = write_samples(IFF_8SVX, 1, 22050, -1, {256, -256, 32767});
    ASSERT_EQ(b.size(), 52u);
    EXPECT_EQ(std::memcmp(b.data(), "FORM", 4), 0);
    // The FORM size covers all that follows its own eight bytes, pad included: 52 - 8 = 44. The
    // BODY size further down stays at 3, because a chunk's size leaves its pad byte out.
    EXPECT_EQ(be32_at(b, 4), 44u);
    EXPECT_EQ(std::memcmp(b.data() + 8, "8SVXVHDR", 8), 0);
    EXPECT_EQ(be32_at(b, 16), 20u);
    EXPECT_EQ(be32_at(b, 20), 3u); // one-shot samples
    EXPECT_EQ(be32_at(b, 24), 0u);
    EXPECT_EQ(be32_at(b, 28), 0u);
    EXPECT_EQ((uint32_t{b[32]} << 8) | b[33], 22050u);
    EXPECT_EQ(b[34], 1);
    EXPECT_EQ(b[35], 0);
    EXPECT_EQ(be32_at(b, 36), 0x10000u);
    EXPECT_EQ(std::memcmp(b.data() + 40, "BODY", 4), 0);
    EXPECT_EQ(be32_at(b, 44), 3u);
    // Each sample keeps only its high byte: 256 becomes 0x01, -256 becomes 0xFF and 32767 becomes
    // 0x7F. The final 0x00 is the pad.
    EXPECT_EQ((Bytes(b.begin() + 48, b.end())), (Bytes{0x01, 0xFF, 0x7F, 0x00}));

    // Reads the file that write_samples just left behind. A length of 3 shows that the pad byte is
    // not taken for a sample.
    const ReadResult back = read_all(temp_path("output.bin"));
    ASSERT_TRUE(back.opened);
    EXPECT_EQ(back.info.length, 3);
    EXPECT_EQ(back.info.rate, 22050);
    EXPECT_EQ(back.info.type, IFF_8SVX);
}

TEST(ContainerWriters, Lb16RoundTripAndChannelByte) {
    const std::vector<int16_t> samples{1, -2, 300, -32768, 32767, 0};
    const Bytes b = write_samples(LB16, 2, 44100, -1, samples);
    ASSERT_EQ(b.size(), 28u);
    EXPECT_EQ(host32_at(b, 0), 0x4C423136u);
    // The count is of all samples, 6, although the reader reports a length of 3 for the two
    // channels.
    EXPECT_EQ(host32_at(b, 4), 6u);
    EXPECT_EQ(host32_at(b, 8), 44100u);
    EXPECT_EQ(host32_at(b, 12), 2u);
    const ReadResult back = read_all(temp_path("output.bin"));
    ASSERT_TRUE(back.opened);
    EXPECT_EQ(back.info.channels, 2);
    EXPECT_EQ(back.info.length, 3);
    EXPECT_EQ(back.info.bits, 16);
    EXPECT_EQ(back.info.type, LB16);
    EXPECT_EQ(back.samples, samples);

    // Only the low byte of the channel count is stored, so 300 becomes 300 - 256 = 44. The sample
    // count keeps the full 300, for one frame of 300 channels.
    const Bytes wide = write_samples(LB16, 300, 8000, 1, std::vector<int16_t>(300, 5));
    EXPECT_EQ(host32_at(wide, 12), 44u);
    EXPECT_EQ(host32_at(wide, 4), 300u);
}

struct RefusalCase {
    const char* name;
    SampleFileType type;
    int channels, rate;
    // The status the child is expected to stop with; it reaches the parent as a negated exit code.
    zelto_status status;
    const char* messages; // a regex
};

// A header the format refuses and sizes that cannot be patched on standard
// output come back as statuses; the process goes on.
TEST(ContainerWritersDeathTest, RefusedParametersAndUnseekableOutput) {
    // In this style the child starts the test program afresh and runs up to the statement under
    // test, instead of continuing from a fork of a process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The rows fail at two different moments. Bad parameters are refused when the writer opens,
    // before any header is accepted, while the stdout rows open normally and fail on closing,
    // because their length of -1 leaves a size to be patched.
    const RefusalCase cases[] = {
        {"au rate 0", AU_S16, 1, 0, ZELTO_SAMPLE_HEADER_NOT_WRITTEN,
         "^Can't encode sample rate 0 Hz to SUN AU \\(must be > 0 Hz\\)\n$"},
        {"au on stdout", AU_ULAW, 1, 8000, ZELTO_SAMPLE_FOOTER_NOT_WRITTEN,
         "^Couldn't write SUN AU size properly\n$"},
        {"8svx stereo", IFF_8SVX, 2, 8000, ZELTO_SAMPLE_HEADER_NOT_WRITTEN,
         "^Can't encode 2 channels to IFF 8SVX\n$"},
        {"8svx rate 65536", IFF_8SVX, 1, 65536, ZELTO_SAMPLE_HEADER_NOT_WRITTEN,
         "^Can't encode sample rate 65536 Hz to IFF 8SVX \\(must be between 0\\.\\.65535 Hz\\)\n$"},
        {"8svx on stdout", IFF_8SVX, 1, 8000, ZELTO_SAMPLE_FOOTER_NOT_WRITTEN,
         "^Couldn't write 8SVX size properly\n$"},
        {"lb16 negative rate", LB16, 1, -1, ZELTO_SAMPLE_HEADER_NOT_WRITTEN,
         "^Can't encode sample rate -1 Hz to LB16 \\(must be >= 0 Hz\\)\n$"},
        {"lb16 on stdout", LB16, 1, 8000, ZELTO_SAMPLE_FOOTER_NOT_WRITTEN,
         "^Couldn't write LB16 size properly\n$"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The pattern is matched against what the child prints on standard error, and the exit
        // code must match as well, so a crash does not count as a refusal.
        EXPECT_EXIT(open_write_close_on_stdout(c.type, c.channels, c.rate),
                    testing::ExitedWithCode(-int(c.status)), c.messages);
    }
}

// sox is the peer users have: it must read what we write as intended, and
// we must read what it writes.
bool have_sox() {
    // The shell's own lookup exits with 0 only if the command exists, and nothing is printed
    // either way.
    return std::system("command -v sox >/dev/null 2>&1") == 0;
}

// Returns what the command prints, without trailing newlines and spaces. The exit status is not
// looked at: a command that fails or cannot be started usually shows up as an empty string, which
// then fails the comparison.
std::string run(const std::string& command) {
    std::string out;
    if (std::FILE* p = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, p) != nullptr)
            out += buffer;
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

struct PeerCase {
    const char* extension;
    SampleFileType type;
    int channels;
    const char* sox_encoding; // for the file sox writes
};

TEST(ContainerPeers, SoxReadsOursAndWeReadSox) {
    if (!have_sox()) GTEST_SKIP() << "sox is not installed";
    const PeerCase cases[] = {
        {"au", AU_S16, 2, "-e signed-integer -b 16"},
        {"au", AU_ULAW, 1, "-e u-law"},
        {"8svx", IFF_8SVX, 1, "-e signed-integer -b 8"},
    };
    for (const PeerCase& c : cases) {
        SCOPED_TRACE(std::string(c.extension) + " code " + std::to_string(c.type));
        // 1000 samples for each channel, which is also what sox must report: the test expects 1000
        // for the stereo file too, not 2000.
        std::vector<int16_t> samples(1000 * size_t(c.channels));
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = int16_t((i * 997) % 20000 - 10000);
        const Bytes ours = write_samples(c.type, c.channels, 11025, -1, samples);
        // The copy gets the format's extension, since output.bin says nothing about its type to
        // sox.
        const std::string path = temp_path(std::string("ours.") + c.extension);
        write_file(path, ours);
        EXPECT_EQ(run("sox --i -r " + path + " 2>/dev/null"), "11025");
        EXPECT_EQ(run("sox --i -c " + path + " 2>/dev/null"), std::to_string(c.channels));
        EXPECT_EQ(run("sox --i -s " + path + " 2>/dev/null"), "1000");

        const std::string theirs = temp_path(std::string("theirs.") + c.extension);
        // sox generates a tone with no input file. A quarter of a second at 16000 Hz is 4000
        // samples per channel, the number checked at the end.
        ASSERT_EQ(std::system(("sox -n -r 16000 -c " + std::to_string(c.channels) + " " +
                               c.sox_encoding + " " + theirs + " synth 0.25 sine 440 2>/dev/null")
                                  .c_str()),
                  0);
        const ReadResult r = read_all(theirs);
        ASSERT_TRUE(r.opened) << r.messages;
        EXPECT_EQ(r.info.rate, 16000);
        EXPECT_EQ(r.info.channels, c.channels);
        EXPECT_EQ(r.samples.size(), 4000u * size_t(c.channels));
    }
}

} // namespace

namespace {

// A plain 16-bit RIFF WAVE header of these values and two samples.
Bytes wav_file(uint32_t rate, uint32_t channels) {
    Bytes b;
    put_text(b, "RIFF");
    put_le32(b, 40);
    put_text(b, "WAVEfmt ");
    put_le32(b, 16);
    put_le16(b, 1);
    put_le16(b, channels);
    put_le32(b, rate);
    put_le32(b, rate * 2 * channels);
    put_le16(b, 2 * channels);
    put_le16(b, 16);
    put_text(b, "data");
    put_le32(b, 4);
    // Stored low byte first, this is the samples 2 and 1: two mono frames or a single stereo one.
    put_le32(b, 0x00010002);
    return b;
}

} // namespace

// Header values no sound has are refused by every reader that holds them,
// before a caller can use them.
TEST(HeaderValues, NoSoundHasThemEveryReaderRefuses) {
    const std::string rate_range = " is not between 1 and 268435455 Hz\n";
    struct Case {
        const char* what;
        Bytes file;
        std::string reason; // empty: accepted
    };
    // The limit 268435455 is 2^28 - 1 and is itself accepted. The same 32 bits read differently by
    // format: 0x8C1A3E80 is reported as 2350530176 for WAVE and AU but as -1944437120 for LB16,
    // whose rate is signed. The 8SVX rows stop at 0 and 1 because a 16-bit rate cannot go above
    // 65535.
    const Case cases[] = {
        {"wav rate 0", wav_file(0, 1), "Sample rate 0" + rate_range},
        {"wav rate 1", wav_file(1, 1), ""},
        {"wav rate -1", wav_file(0xFFFFFFFF, 1), "Sample rate 4294967295" + rate_range},
        {"wav rate 0x8C1A3E80", wav_file(0x8C1A3E80, 1), "Sample rate 2350530176" + rate_range},
        {"wav rate 2^31-1", wav_file(0x7FFFFFFF, 2), "Sample rate 2147483647" + rate_range},
        {"wav rate at the limit", wav_file(268435455, 2), ""},
        {"wav channels 0", wav_file(44100, 0), "Can't handle 0 channel samples.\n"},
        {"wav channels 3", wav_file(44100, 3),
         "Can't read RIFF WAVE of 16-bit PCM, 3 channels (only 1 or 2 channels supported)\n"
         "Convert it to 16-bit PCM with: sox in.wav -b 16 -c 2 out.wav\n"},
        {"au rate 0", concat(au_header(24, 4, 3, 0, 1), filler(4)), "Sample rate 0" + rate_range},
        {"au rate 1", concat(au_header(24, 4, 3, 1, 1), filler(4)), ""},
        {"au rate -1", concat(au_header(24, 4, 3, 0xFFFFFFFF, 1), filler(4)),
         "Sample rate 4294967295" + rate_range},
        {"au rate 0x8C1A3E80", concat(au_header(24, 4, 3, 0x8C1A3E80, 1), filler(4)),
         "Sample rate 2350530176" + rate_range},
        {"au rate 2^31-1", concat(au_header(24, 4, 3, 0x7FFFFFFF, 1), filler(4)),
         "Sample rate 2147483647" + rate_range},
        {"au channels 0", concat(au_header(24, 4, 3, 8000, 0), filler(4)),
         "Can't handle 0 channel samples.\n"},
        {"lb16 rate 0", lb16_file(2, 0, 1, 4), "Sample rate 0" + rate_range},
        {"lb16 rate 1", lb16_file(2, 1, 1, 4), ""},
        {"lb16 rate -1", lb16_file(2, -1, 1, 4), "Sample rate -1" + rate_range},
        {"lb16 rate 0x8C1A3E80", lb16_file(2, int32_t(0x8C1A3E80), 1, 4),
         "Sample rate -1944437120" + rate_range},
        {"lb16 rate 2^31-1", lb16_file(2, 0x7FFFFFFF, 1, 4), "Sample rate 2147483647" + rate_range},
        {"lb16 channels 0", lb16_file(2, 8000, 0, 4), "Can't handle 0 channel samples.\n"},
        {"8svx rate 0", svx_file({svx_chunk("VHDR", vhdr(2, 0, 0), 20), svx_chunk("BODY", {1, 2}, 2)}),
         "Sample rate 0" + rate_range},
        {"8svx rate 1", svx_file({svx_chunk("VHDR", vhdr(2, 0, 1), 20), svx_chunk("BODY", {1, 2}, 2)}),
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ReadResult r = read_bytes(c.file);
        EXPECT_EQ(r.opened, c.reason.empty());
        // An accepted file must be silent, and a refused one must give its reason first and then
        // the common closing line.
        EXPECT_EQ(r.messages, c.reason.empty() ? "" : c.reason + "Couldn't read sample header.\n");
    }
}

// Sizes of 0xFFFFFFFF are unknown: the data run to the end of the file.
TEST(HeaderValues, UnknownSizesReadToTheEnd) {
    // Ten bytes are five 16-bit samples, and all five arrive although the file is stereo. With no
    // length known, nothing is cut back to whole frames.
    const ReadResult au = read_bytes(concat(au_header(24, 0xFFFFFFFF, 3, 8000, 2), filler(10)));
    ASSERT_TRUE(au.opened);
    EXPECT_EQ(au.info.length, -1);
    EXPECT_EQ(au.samples.size(), 5u);
    // A count of 0xFFFFFFFF is reported as length -1, unlike a count of 0, which also reads to the
    // end but is reported as 0.
    const ReadResult lb16 = read_bytes(lb16_file(0xFFFFFFFF, 8000, 2, 12));
    ASSERT_TRUE(lb16.opened);
    EXPECT_EQ(lb16.info.length, -1);
    EXPECT_EQ(lb16.samples.size(), 6u);
}
