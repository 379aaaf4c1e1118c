// The sample-file interface: the one current reader and writer, format
// detection, the per-format operation tables and the byte-order functions.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sample_file/sample_file_internal.h"

namespace {

// The per-format operations, indexed by the format code. Code 13 is read
// only; every other code can be written.
inline constexpr auto HEADER_READERS = std::to_array<HeaderReader>({
    raw8_read_header,       // RAW_U8
    raw8_read_header,       // RAW_S8
    raw16_read_header,      // RAW_U16_BE
    raw16_read_header,      // RAW_S16_BE
    svx_read_header,        // IFF_8SVX
    au_read_header,         // AU_ULAW
    au_read_header,         // AU_S16
    raw8_read_header,       // RAW_ULAW
    wav_read_header,        // WAV_ULAW
    wav_read_header,        // WAV_U8
    wav_read_header,        // WAV_S16
    wav_read_header,        // WAV_S32
    lb16_read_header,       // LB16
    raw_stereo_read_header, // RAW_S16_LE_STEREO
});
inline constexpr auto SAMPLE_DECODERS = std::to_array<SampleDecoder>({
    decode_u8,       // RAW_U8
    decode_s8,       // RAW_S8
    decode_u16_be,   // RAW_U16_BE
    decode_s16_be,   // RAW_S16_BE
    svx_decode,      // IFF_8SVX
    au_decode_ulaw,  // AU_ULAW
    au_decode_s16,   // AU_S16
    decode_ulaw,     // RAW_ULAW
    wav_decode_ulaw, // WAV_ULAW
    wav_decode_u8,   // WAV_U8
    wav_decode_s16,  // WAV_S16
    wav_decode_s32,  // WAV_S32
    lb16_decode,     // LB16
    decode_s16_le,   // RAW_S16_LE_STEREO
});
inline constexpr auto HEADER_WRITERS = std::to_array<HeaderWriter>({
    raw8_write_header,     // RAW_U8
    raw8_write_header,     // RAW_S8
    raw16_write_header,    // RAW_U16_BE
    raw16_write_header,    // RAW_S16_BE
    svx_write_header,      // IFF_8SVX
    au_write_header,       // AU_ULAW
    au_write_header,       // AU_S16
    raw_ulaw_write_header, // RAW_ULAW
    wav_write_header,      // WAV_ULAW
    wav_write_header,      // WAV_U8
    wav_write_header,      // WAV_S16
    wav_write_header,      // WAV_S32
    lb16_write_header,     // LB16
    nullptr,               // RAW_S16_LE_STEREO
});
inline constexpr auto SAMPLE_ENCODERS = std::to_array<SampleEncoder>({
    encode_u8,       // RAW_U8
    encode_s8,       // RAW_S8
    encode_u16_be,   // RAW_U16_BE
    encode_s16_be,   // RAW_S16_BE
    svx_encode,      // IFF_8SVX
    au_encode_ulaw,  // AU_ULAW
    au_encode_s16,   // AU_S16
    encode_ulaw,     // RAW_ULAW
    wav_encode_ulaw, // WAV_ULAW
    wav_encode_u8,   // WAV_U8
    wav_encode_s16,  // WAV_S16
    wav_encode_s32,  // WAV_S32
    lb16_encode,     // LB16
    nullptr,         // RAW_S16_LE_STEREO
});
inline constexpr auto FINISHERS = std::to_array<Finisher>({
    raw_finish,  // RAW_U8
    raw_finish,  // RAW_S8
    raw_finish,  // RAW_U16_BE
    raw_finish,  // RAW_S16_BE
    svx_finish,  // IFF_8SVX
    au_finish,   // AU_ULAW
    au_finish,   // AU_S16
    raw_finish,  // RAW_ULAW
    wav_finish,  // WAV_ULAW
    wav_finish,  // WAV_U8
    wav_finish,  // WAV_S16
    wav_finish,  // WAV_S32
    lb16_finish, // LB16
    nullptr,     // RAW_S16_LE_STEREO
});

// Every table has exactly one entry per code; a missing one would not compile.
static_assert(HEADER_READERS.size() == SAMPLE_FILE_TYPE_COUNT);
static_assert(SAMPLE_DECODERS.size() == SAMPLE_FILE_TYPE_COUNT);
static_assert(HEADER_WRITERS.size() == SAMPLE_FILE_TYPE_COUNT);
static_assert(SAMPLE_ENCODERS.size() == SAMPLE_FILE_TYPE_COUNT);
static_assert(FINISHERS.size() == SAMPLE_FILE_TYPE_COUNT);

SampleReaderState reader_state;
SampleWriterState writer_state;

uint32_t magic_of(const char* text) {
    return (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) |
           (uint32_t(uint8_t(text[2])) << 8) | uint32_t(uint8_t(text[3]));
}

constexpr uint32_t LB16_HOST_MAGIC = 0x4C423136;

// The code a file's first four bytes name, or -1 when they name none.
SampleFileType detect_type(uint32_t magic) {
    if (magic == magic_of("RIFF") || magic == magic_of("RF64")) return WAV_U8;
    if (magic == magic_of("FORM")) return IFF_8SVX;
    if (magic == magic_of(".snd")) return AU_ULAW;
    // LB16 stores its magic as a host-order word.
    if (swap_be32(magic) == LB16_HOST_MAGIC) return LB16;
    return -1;
}

uint16_t reverse16(uint16_t value) {
    return uint16_t((value >> 8) | (value << 8));
}

uint32_t reverse32(uint32_t value) {
    return (value >> 24) | ((value >> 8) & 0x0000FF00u) | ((value << 8) & 0x00FF0000u) |
           (value << 24);
}

} // namespace

uint64_t riff_size_limit = 0xFFFFFFFFu;

bool header_rate_ok(int64_t rate) {
    if (rate >= 1 && rate <= MAX_SAMPLE_RATE) return true;
    std::fprintf(stderr, "Sample rate %lld is not between 1 and %lld Hz\n", static_cast<long long>(rate),
                 static_cast<long long>(MAX_SAMPLE_RATE));
    return false;
}

SampleReaderState& current_reader() {
    return reader_state;
}
SampleWriterState& current_writer() {
    return writer_state;
}

const SampleInfo* sample_reader_open(std::FILE* file) {
    reader_state.decoder = nullptr;
    reader_state.ended = true;
    uint32_t magic = 0;
    for (int i = 0; i < 4; ++i) {
        const int byte = std::getc(file);
        if (byte == EOF) {
            std::fputs("Couldn't read sample header magic number, file error\n", stderr);
            return nullptr;
        }
        magic = (magic << 8) | uint32_t(byte);
    }
    return sample_reader_open_as(file, DETECT, magic);
}

const SampleInfo* sample_reader_open_as(std::FILE* file, SampleFileType type, uint32_t magic) {
    SampleReaderState& reader = reader_state;
    // Until an open succeeds the reader delivers nothing.
    reader.decoder = nullptr;
    reader.ended = true;

    SampleFileType code = type;
    if (type >= DETECT) code = detect_type(magic);
    // A negative code names no table entry either.
    if (code < 0) {
        std::fprintf(stderr, "Cannot read unknown file type (%08x)\n", unsigned(type));
        return nullptr;
    }

    reader.file = file;
    reader.code = code;
    reader.info = SampleInfo{};
    reader.decoder = SAMPLE_DECODERS[size_t(code)];
    reader.pending_count = 0;
    reader.remaining = -1;
    reader.ended = false;

    if (HEADER_READERS[size_t(code)](magic) == 0) {
        std::fputs("Couldn't read sample header.\n", stderr);
        reader.decoder = nullptr;
        reader.ended = true;
        return nullptr;
    }
    reader.info.type = code;
    return &reader.info;
}

int sample_read_16(int16_t* samples, int count) {
    SampleReaderState& reader = reader_state;
    if (reader.decoder == wav_decode_s16 && !reader.ended && !host_is_big_endian()) {
        const int stored = count > 0 ? wav_read_s16_run(samples, count) : 0;
        if (stored < count) reader.ended = true;
        return stored;
    }
    if (!reader.ended && wav_is_wide(reader.decoder)) {
        const int stored = count > 0 ? wav_read_wide_run(samples, count) : 0;
        if (stored < count) reader.ended = true;
        return stored;
    }
    int stored = 0;
    while (stored < count && !reader.ended) {
        const int32_t sample = reader.decoder();
        if (sample == SAMPLE_END) {
            reader.ended = true;
            break;
        }
        samples[stored++] = int16_t(sample >> 16);
    }
    return stored;
}

const SampleInfo* sample_writer_open(std::FILE* file, SampleFileType type, int32_t channels,
                                     int32_t rate, int32_t length) {
    SampleWriterState& writer = writer_state;
    writer.encoder = nullptr;
    writer.finisher = nullptr;
    // Code 13 is read-only, and codes from 14 on name no format.
    if (type < 0 || type >= SAMPLE_FILE_TYPE_COUNT || HEADER_WRITERS[size_t(type)] == nullptr) {
        std::fprintf(stderr, "Can't write sample file type %d (only 0 to 12 can be written)\n",
                     type);
        return nullptr;
    }
    writer.file = file;
    if (channels < 1) {
        std::fprintf(stderr, "%d is not a proper number of channels\n", channels);
        return nullptr;
    }
    writer.info = SampleInfo{channels, rate, length, 0, type};
    writer.samples_left = length < 0 ? SAMPLES_UNKNOWN : int64_t(channels) * length;
    writer.data_count = 0;
    for (long& position : writer.size_field_pos)
        position = -1;

    if (HEADER_WRITERS[size_t(type)](type) == 0) {
        std::fputs("Couldn't write file header. Exiting.\n", stderr);
        std::exit(1);
    }
    writer.encoder = SAMPLE_ENCODERS[size_t(type)];
    writer.finisher = FINISHERS[size_t(type)];
    return &writer.info;
}

int sample_write_16(const int16_t* samples, int count) {
    SampleWriterState& writer = writer_state;
    if (writer.encoder == nullptr) return count > 0 ? 0 : 1;
    if (writer.encoder == wav_encode_s16 && !host_is_big_endian()) {
        if (writer.samples_left != SAMPLES_UNKNOWN) writer.samples_left -= count;
        return count > 0 ? wav_write_s16_run(samples, count) : 1;
    }
    for (int i = 0; i < count; ++i) {
        if (writer.samples_left != SAMPLES_UNKNOWN) --writer.samples_left;
        if (writer.encoder(int32_t(samples[i]) * 65536) == 0) return 0;
    }
    return 1;
}

int sample_writer_close() {
    SampleWriterState& writer = writer_state;
    // Closing a writer that is not open has nothing to finish.
    if (writer.finisher == nullptr) return 1;
    const Finisher finisher = writer.finisher;
    writer.encoder = nullptr;
    writer.finisher = nullptr;
    if (finisher() == 0) {
        std::fputs("Couldn't write file footer. Exiting.\n", stderr);
        std::exit(1);
    }
    if (writer.samples_left == SAMPLES_UNKNOWN) return 1;
    if (writer.samples_left > 0) {
        std::fprintf(stderr, "Warning: left %lld samples unwritten\n",
                     static_cast<long long>(writer.samples_left));
    } else if (writer.samples_left < 0) {
        std::fprintf(stderr, "Warning: wrote %lld samples too much\n",
                     -static_cast<long long>(writer.samples_left));
    }
    return 1;
}

bool sample_writer_finish(bool failed) {
    SampleWriterState& writer = writer_state;
    std::FILE* const file = writer.file;
    if (writer.finisher == nullptr || file == nullptr) return !failed;
    if (failed || std::fflush(file) != 0 || std::ferror(file) != 0) {
        writer.encoder = nullptr;
        writer.finisher = nullptr;
        return false;
    }
    sample_writer_close();
    return std::ferror(file) == 0;
}

bool host_is_big_endian() {
    // 0 not yet known, 1 big-endian, 2 little-endian.
    static int order = 0;
    if (order == 0) {
        const uint32_t probe = 0x01020304;
        uint8_t bytes[4];
        std::memcpy(bytes, &probe, sizeof bytes);
        if (bytes[0] == 1 && bytes[1] == 2 && bytes[2] == 3 && bytes[3] == 4) {
            order = 1;
        } else if (bytes[0] == 4 && bytes[1] == 3 && bytes[2] == 2 && bytes[3] == 1) {
            order = 2;
        } else {
            // No file format of this library can be read or written here.
            std::fputs("Internal error: Can't figure out endianness.\n", stderr);
            std::exit(1);
        }
    }
    return order == 1;
}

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
