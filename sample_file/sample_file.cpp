// The sample-file interface: the reader and writer records' calls, format
// detection, the row of operations per format, the status texts and the
// byte-order functions.
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "sample_file/sample_file_internal.h"

namespace {

// One row per format, indexed by the format code. Code 13 is read only;
// every other code can be written.
inline constexpr auto FORMATS = std::to_array<SampleFormat>({
    {raw8_read_header, decode_u8, raw8_write_header, encode_u8, raw_finish},           // RAW_U8
    {raw8_read_header, decode_s8, raw8_write_header, encode_s8, raw_finish},           // RAW_S8
    {raw16_read_header, decode_u16_be, raw16_write_header, encode_u16_be, raw_finish}, // RAW_U16_BE
    {raw16_read_header, decode_s16_be, raw16_write_header, encode_s16_be, raw_finish}, // RAW_S16_BE
    {svx_read_header, svx_decode, svx_write_header, svx_encode, svx_finish},           // IFF_8SVX
    {au_read_header, au_decode_ulaw, au_write_header, au_encode_ulaw, au_finish},      // AU_ULAW
    {au_read_header, au_decode_s16, au_write_header, au_encode_s16, au_finish},        // AU_S16
    {raw8_read_header, decode_ulaw, raw_ulaw_write_header, encode_ulaw, raw_finish},   // RAW_ULAW
    {wav_read_header, wav_decode_ulaw, wav_write_header, wav_encode_ulaw, wav_finish}, // WAV_ULAW
    {wav_read_header, wav_decode_u8, wav_write_header, wav_encode_u8, wav_finish},     // WAV_U8
    {wav_read_header, wav_decode_s16, wav_write_header, wav_encode_s16, wav_finish},   // WAV_S16
    {wav_read_header, wav_decode_s32, wav_write_header, wav_encode_s32, wav_finish},   // WAV_S32
    {lb16_read_header, lb16_decode, lb16_write_header, lb16_encode, lb16_finish},      // LB16
    {raw_stereo_read_header, decode_s16_le, nullptr, nullptr, nullptr}, // RAW_S16_LE_STEREO
});

// Exactly one row per code; a missing one would not compile.
static_assert(FORMATS.size() == SAMPLE_FILE_TYPE_COUNT);

// Packs four characters with the first most significant, as sample_reader_open packs the stream's
// bytes: "RIFF" gives 0x52494646. The uint8_t casts keep a negative char from spreading its sign
// over the upper bits.
uint32_t magic_of(const char* text) {
    return (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) |
           (uint32_t(uint8_t(text[2])) << 8) | uint32_t(uint8_t(text[3]));
}

// Compared after swap_be32, so a little-endian host accepts the file bytes 36 31 42 4C and a
// big-endian host 4C 42 31 36.
constexpr uint32_t LB16_HOST_MAGIC = 0x4C423136;

// The code a file's first four bytes name, or -1 when they name none.
SampleFileType detect_type(uint32_t magic) {
    // These bytes name the container, not the sample width, so a detected RIFF file starts from
    // the WAV_U8 row whatever it stores.
    if (magic == magic_of("RIFF") || magic == magic_of("RF64")) return WAV_U8;
    if (magic == magic_of("FORM")) return IFF_8SVX;
    if (magic == magic_of(".snd")) return AU_ULAW;
    // LB16 stores its magic as a host-order word.
    if (swap_be32(magic) == LB16_HOST_MAGIC) return LB16;
    return -1;
}

// The shift works in int: 0x1234 becomes 0x123412, and the cast cuts that to 0x3412.
uint16_t reverse16(uint16_t value) {
    return uint16_t((value >> 8) | (value << 8));
}

uint32_t reverse32(uint32_t value) {
    return (value >> 24) | ((value >> 8) & 0x0000FF00u) | ((value << 8) & 0x00FF0000u) |
           (value << 24);
}

} // namespace

// Formats into a stack buffer, so a message longer than 1023 characters is cut, and `say` must
// copy the text if it needs it after returning.
void sample_say(const SampleMessages& messages, const char* format, ...) {
    char text[1024];
    std::va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    if (messages.say != nullptr) {
        messages.say(messages.context, text);
    } else {
        std::fputs(text, stderr);
    }
}


bool header_rate_ok(const SampleMessages& messages, int64_t rate) {
    if (rate >= 1 && rate <= MAX_SAMPLE_RATE) return true;
    sample_say(messages, "Sample rate %lld is not between 1 and %lld Hz\n",
               static_cast<long long>(rate), static_cast<long long>(MAX_SAMPLE_RATE));
    return false;
}

// Marks the reader as ended before the first getc, so that a file shorter than four bytes leaves
// it delivering nothing. The bytes taken here are gone from the stream; they travel on as `magic`.
zelto_status sample_reader_open(SampleReader& reader, std::FILE* file) {
    reader.decoder = nullptr;
    reader.ended = true;
    uint32_t magic = 0;
    for (int i = 0; i < 4; ++i) {
        const int byte = std::getc(file);
        if (byte == EOF) {
            sample_say(reader.messages, "%s\n", zelto_strerror(ZELTO_SAMPLE_NO_MAGIC));
            return ZELTO_SAMPLE_NO_MAGIC;
        }
        magic = (magic << 8) | uint32_t(byte);
    }
    return sample_reader_open_as(reader, file, DETECT, magic);
}

zelto_status sample_reader_open_as(SampleReader& reader, std::FILE* file, SampleFileType type,
                                   uint32_t magic) {
    // Until an open succeeds the reader delivers nothing.
    reader.decoder = nullptr;
    reader.ended = true;

    // A type of 0 to 13 is taken at the caller's word, and `magic` then only goes to the header
    // reader.
    SampleFileType code = type;
    if (type >= DETECT) code = detect_type(magic);
    // A negative code names no row either.
    if (code < 0) {
        sample_say(reader.messages, "Cannot read unknown file type (%08x)\n", unsigned(type));
        return ZELTO_SAMPLE_UNKNOWN_TYPE;
    }

    // The index stays inside the table: `code` is either a given type below DETECT or one of
    // detect_type's results.
    const SampleFormat& format = FORMATS[size_t(code)];
    reader.file = file;
    reader.code = code;
    reader.info = SampleInfo{};
    // The defaults must be in place before read_header runs, since it may change them, as the
    // header-less readers do with pending_count; set afterwards, they would undo its work.
    reader.decoder = format.decode;
    reader.pending_count = 0;
    reader.remaining = -1;
    reader.ended = false;

    if (format.read_header(reader, magic) == 0) {
        sample_say(reader.messages, "%s\n", zelto_strerror(ZELTO_SAMPLE_HEADER_REFUSED));
        reader.decoder = nullptr;
        reader.ended = true;
        return ZELTO_SAMPLE_HEADER_REFUSED;
    }
    // Stores the row's code, so a detected RIFF file reports type 9 at any sample width; the width
    // belongs in info.bits.
    reader.info.type = code;
    return ZELTO_OK;
}

// Takes a run reader where the decoder allows one, else decodes sample by sample. In each case a
// short result sets `ended`, which makes later calls return 0 without touching the decoder, null
// on a reader that is not open. A count of 0 returns 0 and does not end the reader.
int sample_read_16(SampleReader& reader, int16_t* samples, int count) {
    // RIFF samples are little-endian, so only a little-endian host can use them in their stored
    // byte order; a big-endian one does not take this path.
    if (reader.decoder == wav_decode_s16 && !reader.ended && !host_is_big_endian()) {
        const int stored = count > 0 ? wav_read_s16_run(reader, samples, count) : 0;
        if (stored < count) reader.ended = true;
        return stored;
    }
    if (!reader.ended && wav_is_wide(reader.decoder)) {
        const int stored = count > 0 ? wav_read_wide_run(reader, samples, count) : 0;
        if (stored < count) reader.ended = true;
        return stored;
    }
    int stored = 0;
    while (stored < count && !reader.ended) {
        const int32_t sample = reader.decoder(reader);
        // The end mark must be tested on the full 32-bit value, before the shift below turns it
        // into an ordinary sample.
        if (sample == SAMPLE_END) {
            reader.ended = true;
            break;
        }
        // Keeps the upper 16 bits without rounding: 0x12345678 gives 0x1234, and -1 stays -1.
        samples[stored++] = int16_t(sample >> 16);
    }
    return stored;
}

zelto_status sample_writer_open(SampleWriter& writer, std::FILE* file, SampleFileType type,
                                int32_t channels, int32_t rate, int32_t length) {
    // Cleared first and set only once the header is written, so that after any failed open
    // sample_write_16 reports ZELTO_SAMPLE_NOT_OPEN and a close does nothing.
    writer.encoder = nullptr;
    writer.finisher = nullptr;
    // Code 13 is read-only, and codes from 14 on name no format.
    if (type < 0 || type >= SAMPLE_FILE_TYPE_COUNT ||
        FORMATS[size_t(type)].write_header == nullptr) {
        sample_say(writer.messages,
                   "Can't write sample file type %d (only 0 to 12 can be written)\n", type);
        return ZELTO_SAMPLE_TYPE_NOT_WRITABLE;
    }
    writer.file = file;
    if (channels < 1) {
        sample_say(writer.messages, "%d is not a proper number of channels\n", channels);
        return ZELTO_SAMPLE_BAD_CHANNELS;
    }
    const SampleFormat& format = FORMATS[size_t(type)];
    // The width starts at 0 for write_header to fill in, as raw8_write_header does with 8.
    writer.info = SampleInfo{channels, rate, length, 0, type};
    // Multiplied in 64 bits: 2 channels of 2000000000 frames make 4000000000 samples, too many for
    // int32_t.
    writer.samples_left = length < 0 ? SAMPLES_UNKNOWN : int64_t(channels) * length;
    writer.data_count = 0;
    for (long& position : writer.size_field_pos)
        position = -1;

    if (format.write_header(writer, type) == 0) return ZELTO_SAMPLE_HEADER_NOT_WRITTEN;
    writer.encoder = format.encode;
    writer.finisher = format.finish;
    return ZELTO_OK;
}

// Counts samples against the announced length but does not stop there: samples_left may go below
// zero, and sample_writer_close reports the excess.
zelto_status sample_write_16(SampleWriter& writer, const int16_t* samples, int count) {
    if (writer.encoder == nullptr) return count > 0 ? ZELTO_SAMPLE_NOT_OPEN : ZELTO_OK;
    if (writer.encoder == wav_encode_s16 && !host_is_big_endian()) {
        if (writer.samples_left != SAMPLES_UNKNOWN) writer.samples_left -= count;
        if (count <= 0) return ZELTO_OK;
        return wav_write_s16_run(writer, samples, count) != 0 ? ZELTO_OK : ZELTO_SAMPLE_WRITE_FAILED;
    }
    for (int i = 0; i < count; ++i) {
        if (writer.samples_left != SAMPLES_UNKNOWN) --writer.samples_left;
        // Widens to the 32-bit internal range, the reverse of the shift in sample_read_16; -32768
        // becomes -2147483648, which still fits.
        if (writer.encoder(writer, int32_t(samples[i]) * 65536) == 0) return ZELTO_SAMPLE_WRITE_FAILED;
    }
    return ZELTO_OK;
}

zelto_status sample_writer_close(SampleWriter& writer) {
    // Closing a writer that is not open has nothing to finish.
    if (writer.finisher == nullptr) return ZELTO_OK;
    // The writer is marked closed before the finisher runs, so a second close cannot write the
    // trailer twice, even after a failure.
    const SampleFinisher finisher = writer.finisher;
    writer.encoder = nullptr;
    writer.finisher = nullptr;
    if (finisher(writer) == 0) return ZELTO_SAMPLE_FOOTER_NOT_WRITTEN;
    if (writer.samples_left == SAMPLES_UNKNOWN) return ZELTO_OK;
    // A wrong count only warns and the status stays ZELTO_OK. With 200 samples announced, writing
    // 150 leaves 50, and writing 230 leaves -30, reported as 30 too much.
    if (writer.samples_left > 0) {
        sample_say(writer.messages, "Warning: left %lld samples unwritten\n",
                   static_cast<long long>(writer.samples_left));
    } else if (writer.samples_left < 0) {
        sample_say(writer.messages, "Warning: wrote %lld samples too much\n",
                   -static_cast<long long>(writer.samples_left));
    }
    return ZELTO_OK;
}

zelto_status sample_writer_finish(SampleWriter& writer, bool failed) {
    std::FILE* const file = writer.file;
    if (writer.finisher == nullptr || file == nullptr)
        return failed ? ZELTO_SAMPLE_WRITE_FAILED : ZELTO_OK;
    // The flush brings out errors of buffered writes before the trailer is attempted. Clearing
    // both pointers drops the writer, so a later close will not try to finish the broken file.
    if (failed || std::fflush(file) != 0 || std::ferror(file) != 0) {
        writer.encoder = nullptr;
        writer.finisher = nullptr;
        return ZELTO_SAMPLE_WRITE_FAILED;
    }
    const zelto_status closed = sample_writer_close(writer);
    if (closed != ZELTO_OK) return closed;
    return std::ferror(file) == 0 ? ZELTO_OK : ZELTO_SAMPLE_WRITE_FAILED;
}

// Reversing twice restores the value, so one function serves both reading and writing a field. On
// a little-endian host swap_be16 turns 0x1234 into 0x3412, while the swap_le functions return
// their argument unchanged.
uint16_t swap_be16(uint16_t value) {
    return host_is_big_endian() ? value : reverse16(value);
}
uint32_t swap_be32(uint32_t value) {
    return host_is_big_endian() ? value : reverse32(value);
}
uint16_t swap_le16(uint16_t value) {
    return host_is_big_endian() ? reverse16(value) : value;
}
uint32_t swap_le32(uint32_t value) {
    return host_is_big_endian() ? reverse32(value) : value;
}
