// The sample-file interface: detection, the open and close messages, the
// writer's sample accounting, fatal header and trailer failures, byte order.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "sample_file/sample_file.h"
#include "tests/sample_file/sample_test_files.h"

namespace {

using namespace sample_test;

// Fixes the first argument to "interface" for the tests here. The qualified call picks the
// two-argument function, so this overload does not call itself.
std::string temp_path(const std::string& name) { return sample_test::temp_path("interface", name); }


// Copies up to but not including the terminating null, so "hello world" gives 11 bytes.
Bytes text_bytes(const char* text) {
    return Bytes(text, text + std::strlen(text));
}

// What one open left behind, copied out so that it outlives the reader and the stream. After a
// refused open, info keeps its zeroes.
struct OpenResult {
    bool opened = false;
    SampleInfo info{};
    std::string messages;
};

// Opens a file by detection, records the outcome and closes the stream again. Standard error is
// captured around the open alone, so messages holds exactly what that call printed.
OpenResult open_reader(const std::string& path) {
    SampleReader reader;
    OpenResult result;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    testing::internal::CaptureStderr();
    result.opened = sample_reader_open(reader, file) == ZELTO_OK;
    result.messages = testing::internal::GetCapturedStderr();
    if (result.opened) result.info = reader.info;
    std::fclose(file);
    return result;
}

// Each case goes through a real file and must give its messages word for word. The number 0000000e
// is 14 in hex, the value of DETECT: the message shows the code that was asked for, not the bytes
// found. A RIFF file of another kind gives two lines, the format's own and the general one after
// it.
TEST(SampleReaderOpen, RefusesWhatNoFormatClaims) {
    struct Case {
        const char* name;
        Bytes bytes;
        const char* messages;
    };
    const Case cases[] = {
        {"three_bytes", {'R', 'I', 'F'}, "Couldn't read sample header magic number, file error\n"},
        {"empty", {}, "Couldn't read sample header magic number, file error\n"},
        // On a little-endian host LB16 files begin "61BL"; the bytes "LB16" name nothing.
        {"lb16_in_file_order", text_bytes(host_is_big_endian() ? "XB16xxxx" : "LB16xxxx"),
         "Cannot read unknown file type (0000000e)\n"},
        {"text", text_bytes("hello world"), "Cannot read unknown file type (0000000e)\n"},
        {"riff_not_wave",
         {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '},
         "Not a RIFF WAVE (.wav) file.\nCouldn't read sample header.\n"},
    };
    for (const Case& c : cases) {
        const std::string path = temp_path(c.name);
        write_file(path, c.bytes);
        const OpenResult result = open_reader(path);
        EXPECT_FALSE(result.opened) << c.name;
        EXPECT_EQ(result.messages, c.messages) << c.name;
    }
}

TEST(SampleReaderOpen, DetectedCodeAndExplicitCodes) {
    // The one record is opened again for each code in the loop below, each time on a freshly
    // opened stream.
    SampleReader reader;
    // A minimal 16-bit mono WAV with two samples.
    const Bytes wav = {'R',  'I',  'F', 'F', 40,   0,    0, 0, 'W',  'A',  'V',  'E',
                       'f',  'm',  't', ' ', 16,   0,    0, 0, 1,    0,    1,    0,
                       0x40, 0x1F, 0,   0,   0x80, 0x3E, 0, 0, 2,    0,    16,   0,
                       'd',  'a',  't', 'a', 4,    0,    0, 0, 0x34, 0x12, 0xFF, 0xFF};
    const std::string path = temp_path("detect.wav");
    write_file(path, wav);
    const OpenResult detected = open_reader(path);
    ASSERT_TRUE(detected.opened);
    // Detection gives WAV_U8 even though the samples are 16 bits wide, so the type alone does not
    // tell the width of a WAV; info.bits does.
    EXPECT_EQ(detected.info.type, WAV_U8);
    EXPECT_EQ(detected.info.bits, 16);

    // An explicit WAV code keeps its own number; a detect code above 14 detects too.
    for (const SampleFileType code : {WAV_ULAW, WAV_S32, SampleFileType(99)}) {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        uint8_t magic[4];
        // The caller of sample_reader_open_as takes the first four bytes itself and hands them
        // over as a word, so the stream stands at offset 4 when the reader gets it.
        ASSERT_EQ(std::fread(magic, 1, 4, file), 4u);
        // The first byte of the file goes to the top of the word on every host, so "RIFF" gives
        // 0x52494646. The casts come before the shifts because a uint8_t is promoted to int, where
        // a byte of 0x80 or more shifted by 24 would not fit.
        const uint32_t word = (uint32_t{magic[0]} << 24) | (uint32_t{magic[1]} << 16) |
                              (uint32_t{magic[2]} << 8) | magic[3];
        // A null pointer stands for a failed open, so the assertion below ends the test before
        // info is read.
        const SampleInfo* info =
            sample_reader_open_as(reader, file, code, word) == ZELTO_OK ? &reader.info : nullptr;
        ASSERT_NE(info, nullptr);
        // WAV_ULAW and WAV_S32 come back unchanged, while 99 is at or above DETECT and comes back
        // as the detected WAV_U8.
        EXPECT_EQ(info->type, code >= DETECT ? WAV_U8 : code);
        int16_t samples[3];
        // Three samples are asked for and the two in the file are given. They decode as 16-bit
        // values under all three codes, so the header and not the code settles the encoding: bytes
        // 34 12 are 0x1234, and FF FF is -1.
        EXPECT_EQ(sample_read_16(reader, samples, 3), 2);
        EXPECT_EQ(samples[0], 0x1234);
        EXPECT_EQ(samples[1], -1);
        std::fclose(file);
    }
}

TEST(SampleReaderOpen, CodesNamingNoFormatAreRefused) {
    SampleReader reader;
    testing::internal::CaptureStderr();
    // The code -1 is printed as an unsigned 32-bit number in hex, hence ffffffff.
    EXPECT_NE(sample_reader_open_as(reader, stdin, -1, 0), ZELTO_OK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Cannot read unknown file type (ffffffff)\n");
    // After a failed open the reader delivers nothing.
    int16_t sample;
    EXPECT_EQ(sample_read_16(reader, &sample, 1), 0);
}

TEST(SampleRead, CountZeroConsumesNothingAndTheEndStays) {
    SampleReader reader;
    const std::string path = temp_path("raw3");
    // Three bytes are fewer than a magic number, which is no obstacle when the code names a
    // header-less format.
    write_file(path, {0x80, 0x00, 0xFF});
    std::FILE* file = std::fopen(path.c_str(), "rb");
    testing::internal::CaptureStderr();
    // A seekable header-less file is rewound, so the magic passed is not used.
    ASSERT_EQ(sample_reader_open_as(reader, file, RAW_U8, 0), ZELTO_OK);
    // Ends the capture and drops the text; this test is not about what the open prints.
    testing::internal::GetCapturedStderr();
    int16_t samples[4] = {};
    // A request for no samples returns 0, as the end of the file does, but must not move the
    // reader: the next call still gets the first byte.
    EXPECT_EQ(sample_read_16(reader, samples, 0), 0);
    EXPECT_EQ(sample_read_16(reader, samples, 1), 1);
    // The three results fit byte * 257 - 32768, which spreads 8 bits over the full 16-bit range:
    // 0x80 gives 32896 - 32768 = 128, 0x00 gives -32768 and 0xFF gives 65535 - 32768 = 32767.
    EXPECT_EQ(samples[0], 128);
    EXPECT_EQ(sample_read_16(reader, samples, 4), 2);
    EXPECT_EQ(samples[0], -32768);
    EXPECT_EQ(samples[1], 32767);
    // Two reads in a row, of different sizes, show that the end is lasting and not reported just
    // once.
    EXPECT_EQ(sample_read_16(reader, samples, 4), 0);
    EXPECT_EQ(sample_read_16(reader, samples, 1), 0);
    std::fclose(file);
}

// The first two rows have a bad channel count, the others a type outside 0 to 12 with a valid
// count of 2. The messages are compared whole, so each row also pins down which check refused it.
TEST(SampleWriterOpen, RefusalsLeaveTheStreamUntouched) {
    SampleWriter writer;
    struct Case {
        SampleFileType type;
        int32_t channels;
        const char* messages;
    };
    const Case cases[] = {
        {WAV_S16, 0, "0 is not a proper number of channels\n"},
        {RAW_S8, -3, "-3 is not a proper number of channels\n"},
        {RAW_S16_LE_STEREO, 2, "Can't write sample file type 13 (only 0 to 12 can be written)\n"},
        {DETECT, 2, "Can't write sample file type 14 (only 0 to 12 can be written)\n"},
        {-1, 2, "Can't write sample file type -1 (only 0 to 12 can be written)\n"},
    };
    for (const Case& c : cases) {
        const std::string path = temp_path("refused");
        std::FILE* file = std::fopen(path.c_str(), "wb");
        testing::internal::CaptureStderr();
        EXPECT_NE(sample_writer_open(writer, file, c.type, c.channels, 8000, -1), ZELTO_OK)
            << c.type;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.messages);
        // Closing flushes whatever the stream still buffers, so a header written by mistake would
        // show up in the file that is read next.
        std::fclose(file);
        EXPECT_TRUE(read_file(path).empty()) << c.type;
    }
}

// The length given at the open counts frames, while the writer is fed samples over all channels. A
// length of 100 with 2 channels expects 200 samples: 150 leave 50 unwritten, 250 are 50 too many.
// With -1 the length is unknown and there is nothing to compare.
TEST(SampleWriterClose, WarnsAboutTheSampleCountOfAKnownLength) {
    SampleWriter writer;
    struct Case {
        int32_t length;
        int samples;
        const char* messages;
    };
    const Case cases[] = {
        {100, 150, "Warning: left 50 samples unwritten\n"},
        {100, 250, "Warning: wrote 50 samples too much\n"},
        {100, 200, ""},
        {-1, 250, ""},
    };
    // Holds as many samples as the largest count in the table; a row with more would read past its
    // end.
    const std::vector<int16_t> samples(250, 7);
    for (const Case& c : cases) {
        std::FILE* file = std::fopen(temp_path("counted.wav").c_str(), "wb");
        ASSERT_EQ(sample_writer_open(writer, file, WAV_S16, 2, 8000, c.length), ZELTO_OK);
        EXPECT_EQ(sample_write_16(writer, samples.data(), c.samples), ZELTO_OK);
        testing::internal::CaptureStderr();
        // A wrong count is only a warning: the status stays ZELTO_OK in all rows.
        EXPECT_EQ(sample_writer_close(writer), ZELTO_OK);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.messages)
            << c.length << " " << c.samples;
        // Closing the writer does not close the stream, which stays the caller's to close.
        std::fclose(file);
    }
}

// Writes one stereo frame, so a length of 1 matches it exactly. The statuses are dropped here; the
// callers judge by the close or finish that follows.
void write_two_samples(SampleWriter& writer, std::FILE* file, SampleFileType type, int32_t length) {
    const int16_t samples[2] = {1, 2};
    sample_writer_open(writer, file, type, 2, 8000, length);
    sample_write_16(writer, samples, 2);
}

// Bodies of the tests on standard output, each run in a child process that
// exits with the status of the close.
void close_wav_on_stdout(const std::string& path) {
    // The exit code 99 marks a failed redirection, so it cannot pass for the status that the
    // parent expects.
    if (std::freopen(path.c_str(), "wb", stdout) == nullptr) std::_Exit(99);
    SampleWriter writer;
    write_two_samples(writer, stdout, WAV_S16, -1);
    // The parent negates the expected status in the same way, as an exit code only carries 0 to
    // 255.
    std::_Exit(-int(sample_writer_close(writer)));
}

void close_unpatched_files_on_stdout(const std::string& path) {
    if (std::freopen(path.c_str(), "wb", stdout) == nullptr) std::_Exit(99);
    SampleWriter raw;
    SampleWriter wav;
    write_two_samples(raw, stdout, RAW_S16_BE, -1);
    const zelto_status raw_closed = sample_writer_close(raw);
    // With the length known, the header can hold its final sizes from the start: 1 frame of 2
    // channels of 2 bytes is 4 bytes of data. The raw output before it has no header at all, so
    // neither close needs to seek.
    write_two_samples(wav, stdout, WAV_S16, 1);
    const zelto_status wav_closed = sample_writer_close(wav);
    // _Exit does not flush stdio buffers, so without this line the bytes that the parent checks
    // could be missing from the file.
    std::fflush(stdout);
    std::_Exit(raw_closed == ZELTO_OK && wav_closed == ZELTO_OK ? 0 : 3);
}

// A header the format refuses is a status, not the end of the process, and
// leaves the writer closed.
TEST(SampleWriterOpen, HeaderThatCannotBeWrittenIsAStatus) {
    const std::string path = temp_path("no_rate.wav");
    std::FILE* file = std::fopen(path.c_str(), "wb");
    SampleWriter writer;
    testing::internal::CaptureStderr();
    EXPECT_EQ(sample_writer_open(writer, file, WAV_S16, 1, 0, -1), ZELTO_SAMPLE_HEADER_NOT_WRITTEN);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Can't encode sample rate 0 Hz to RIFF WAVE (must be > 0 Hz)\n");
    const int16_t sample = 1;
    // The failed open leaves a writer that refuses samples with a status of its own, yet closing
    // it is no error.
    EXPECT_EQ(sample_write_16(writer, &sample, 1), ZELTO_SAMPLE_NOT_OPEN);
    EXPECT_EQ(sample_writer_close(writer), ZELTO_OK);
    std::fclose(file);
    EXPECT_TRUE(read_file(path).empty());
    EXPECT_STREQ(zelto_strerror(ZELTO_SAMPLE_HEADER_NOT_WRITTEN), "Couldn't write file header.");
}

// Sizes that must be patched cannot be patched on standard output, nor on
// any stream that cannot seek.
TEST(SampleWriterDeathTest, TrailerThatCannotBeWrittenIsAStatus) {
    // The body runs in a child process, so redirecting standard output there leaves the test
    // program's own output alone. The anchored pattern allows no other message.
    EXPECT_EXIT(close_wav_on_stdout(temp_path("stdout.wav")),
                testing::ExitedWithCode(-int(ZELTO_SAMPLE_FOOTER_NOT_WRITTEN)),
                "^Couldn't write RIFF WAV size properly\n$");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::FILE* pipe_stream = fdopen(fds[1], "wb");
    SampleWriter writer;
    write_two_samples(writer, pipe_stream, WAV_ULAW, -1);
    testing::internal::CaptureStderr();
    // The length was -1, so the sizes are known only now, and a pipe offers no way back to the
    // header to fill them in.
    EXPECT_EQ(sample_writer_finish(writer, false), ZELTO_SAMPLE_FOOTER_NOT_WRITTEN);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Couldn't write RIFF WAV size properly\n");
    // The write end is closed while the read end is still open: the flush would otherwise meet a
    // pipe without a reader and raise SIGPIPE, which ends the process by default.
    std::fclose(pipe_stream);
    close(fds[0]);
    EXPECT_STREQ(zelto_strerror(ZELTO_SAMPLE_FOOTER_NOT_WRITTEN), "Couldn't write file footer.");
}

// A record's messages go to its sink when it has one, not to standard error.
TEST(SampleMessages, ASinkTakesWhatTheLibraryHasToSay) {
    const std::string path = temp_path("not_wave");
    write_file(path, {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '});
    std::string said;
    // The lambda captures nothing, so that it converts to a plain function pointer; the string
    // travels as the context and must outlive both records.
    const SampleMessages sink{
        [](void* context, const char* text) { *static_cast<std::string*>(context) += text; },
        &said};
    std::FILE* file = std::fopen(path.c_str(), "rb");
    SampleReader reader;
    // Set before the open, since the open itself is what reports here.
    reader.messages = sink;
    testing::internal::CaptureStderr();
    EXPECT_EQ(sample_reader_open(reader, file), ZELTO_SAMPLE_HEADER_REFUSED);
    std::fclose(file);
    SampleWriter writer;
    writer.messages = sink;
    std::FILE* out = std::fopen(temp_path("sink.wav").c_str(), "wb");
    EXPECT_EQ(sample_writer_open(writer, out, WAV_S16, 1, 0, -1), ZELTO_SAMPLE_HEADER_NOT_WRITTEN);
    std::fclose(out);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Both records append to the same string, so the reader's two lines stand before the writer's
    // one.
    EXPECT_EQ(said, "Not a RIFF WAVE (.wav) file.\nCouldn't read sample header.\n"
                    "Can't encode sample rate 0 Hz to RIFF WAVE (must be > 0 Hz)\n");
}

// Two readers read in turn give each its own file's samples: a header-less
// file on a pipe (its first bytes come back through the reader's pending
// bytes) beside a RIFF WAVE.
TEST(SampleReader, RecordsOfTwoFilesAreIndependent) {
    const std::string wav_path = temp_path("two_readers.wav");
    {
        std::FILE* file = std::fopen(wav_path.c_str(), "wb");
        SampleWriter writer;
        const int16_t samples[4] = {100, 200, 300, 400};
        ASSERT_EQ(sample_writer_open(writer, file, WAV_S16, 1, 8000, 4), ZELTO_OK);
        ASSERT_EQ(sample_write_16(writer, samples, 4), ZELTO_OK);
        ASSERT_EQ(sample_writer_close(writer), ZELTO_OK);
        std::fclose(file);
    }
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const uint8_t raw[6] = {0x00, 0x01, 0x00, 0x02, 0x00, 0x03}; // big-endian 1, 2, 3
    ASSERT_EQ(write(fds[1], raw, sizeof raw), ssize_t(sizeof raw));
    // With the write end closed, the reader meets the end of the data after six bytes instead of
    // waiting for more.
    close(fds[1]);
    std::FILE* pipe_stream = fdopen(fds[0], "rb");
    std::FILE* wav_file = std::fopen(wav_path.c_str(), "rb");
    uint8_t magic[4];
    ASSERT_EQ(std::fread(magic, 1, 4, pipe_stream), 4u); // the caller takes the magic
    SampleReader raw_reader;
    SampleReader wav_reader;
    testing::internal::CaptureStderr();
    // The word holds the four bytes already taken, 00 01 00 02. A pipe cannot be rewound, so the
    // reader has to give them back as samples 1 and 2 before it reads on.
    ASSERT_EQ(sample_reader_open_as(raw_reader, pipe_stream, RAW_S16_BE, 0x00010002), ZELTO_OK);
    ASSERT_EQ(sample_reader_open(wav_reader, wav_file), ZELTO_OK);
    testing::internal::GetCapturedStderr();
    std::vector<int16_t> from_raw;
    std::vector<int16_t> from_wav;
    // Single samples are read in turn, so state shared between the readers would mix the two
    // sequences. Five rounds go past the end of both files, 3 and 4 samples long; the surplus
    // reads return 0 and add nothing.
    for (int i = 0; i < 5; ++i) {
        int16_t sample;
        if (sample_read_16(raw_reader, &sample, 1) == 1) from_raw.push_back(sample);
        if (sample_read_16(wav_reader, &sample, 1) == 1) from_wav.push_back(sample);
    }
    EXPECT_EQ(from_raw, (std::vector<int16_t>{1, 2, 3}));
    EXPECT_EQ(from_wav, (std::vector<int16_t>{100, 200, 300, 400}));
    std::fclose(pipe_stream);
    std::fclose(wav_file);
}

// Two writers open at once keep their own counts and sizes.
TEST(SampleWriter, RecordsOfTwoFilesAreIndependent) {
    const std::string a_path = temp_path("a.wav");
    const std::string b_path = temp_path("b.au");
    std::FILE* a_file = std::fopen(a_path.c_str(), "wb");
    std::FILE* b_file = std::fopen(b_path.c_str(), "wb");
    SampleWriter a;
    SampleWriter b;
    ASSERT_EQ(sample_writer_open(a, a_file, WAV_S16, 1, 8000, -1), ZELTO_OK);
    ASSERT_EQ(sample_writer_open(b, b_file, AU_S16, 2, 16000, -1), ZELTO_OK);
    const int16_t samples[6] = {1, 2, 3, 4, 5, 6};
    // The writes alternate, giving a 3 samples and b 18. In frames that is 3 for the mono file and
    // 18 / 2 = 9 for the stereo one, the lengths expected below.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(sample_write_16(a, samples, 1), ZELTO_OK);
        ASSERT_EQ(sample_write_16(b, samples, 6), ZELTO_OK);
    }
    EXPECT_EQ(sample_writer_finish(a, false), ZELTO_OK);
    EXPECT_EQ(sample_writer_finish(b, false), ZELTO_OK);
    std::fclose(a_file);
    std::fclose(b_file);
    // The sizes are checked by reading the files back, which shows that both headers were patched
    // after the open with an unknown length. A refused open would show as a length of 0.
    const OpenResult a_read = open_reader(a_path);
    const OpenResult b_read = open_reader(b_path);
    EXPECT_EQ(a_read.info.length, 3);
    EXPECT_EQ(a_read.info.rate, 8000);
    EXPECT_EQ(b_read.info.length, 9);
    EXPECT_EQ(b_read.info.channels, 2);
}

TEST(SampleWriterDeathTest, HeaderlessAndKnownLengthOutputsNeverSeek) {
    const std::string path = temp_path("stdout.raw");
    // The empty pattern also demands that neither close prints anything.
    EXPECT_EXIT(close_unpatched_files_on_stdout(path), testing::ExitedWithCode(0), "^$");
    const Bytes bytes = read_file(path);
    // The raw frame of 4 bytes comes first, then the 44-byte WAV header and its 4 bytes of data.
    // The raw samples are big-endian, so the values 1 and 2 sit in bytes 1 and 3.
    ASSERT_EQ(bytes.size(), 4u + 44u + 4u);
    EXPECT_EQ(bytes[1], 1);
    EXPECT_EQ(bytes[3], 2);
    EXPECT_EQ(bytes[4 + 40], 4); // data size from the length
}

// memcpy loads the bytes in the host's own order, so the expected values hold on either kind of
// host. On a little-endian one, word is 0x78563412: swap_be32 turns it round and swap_le32 leaves
// it as it is.
TEST(ByteOrder, SwapsMatchTheFileOrder) {
    const uint8_t field[4] = {0x12, 0x34, 0x56, 0x78};
    uint32_t word;
    uint16_t half;
    std::memcpy(&word, field, 4);
    std::memcpy(&half, field, 2);
    EXPECT_EQ(swap_be32(word), 0x12345678u);
    EXPECT_EQ(swap_le32(word), 0x78563412u);
    EXPECT_EQ(swap_be16(half), 0x1234u);
    EXPECT_EQ(swap_le16(half), 0x3412u);
    EXPECT_EQ(host_is_big_endian(), word == 0x12345678u);
}

} // namespace
