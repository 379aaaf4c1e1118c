// RIFF WAVE files (codes 8 to 11): a RIFF container of form type WAVE whose
// "fmt " chunk names the coding and whose "data" chunk holds the samples.
// Every integer field is little-endian. The reader never seeks, so a WAV may
// come through a pipe.
#include <cstdio>
#include <cstring>

#include "sample_file/sample_file_internal.h"

namespace {

constexpr uint32_t FORMAT_PCM = 1;
constexpr uint32_t FORMAT_MULAW = 7;
constexpr uint32_t FORMAT_CHUNK_BYTES = 16;
constexpr uint32_t HEADER_BYTES_AFTER_RIFF_SIZE = 36; // "WAVE" to the data size field

// Writer positions of the two size fields the finisher patches.
constexpr int RIFF_SIZE_FIELD = 0;
constexpr int DATA_SIZE_FIELD = 1;

bool same_id(const uint8_t* bytes, const char* id) {
    return std::memcmp(bytes, id, 4) == 0;
}

uint32_t load_le32(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

uint32_t load_le16(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8);
}

bool read_exact(std::FILE* file, uint8_t* bytes, size_t count) {
    return std::fread(bytes, 1, count, file) == count;
}

bool write_exact(std::FILE* file, const void* bytes, size_t count) {
    return std::fwrite(bytes, 1, count, file) == count;
}

bool write_le32(std::FILE* file, uint32_t value) {
    const uint8_t field[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                              uint8_t(value >> 24)};
    return write_exact(file, field, sizeof field);
}

bool write_le16(std::FILE* file, uint32_t value) {
    const uint8_t field[2] = {uint8_t(value), uint8_t(value >> 8)};
    return write_exact(file, field, sizeof field);
}

// Notes where the next field goes, then writes it.
bool write_noted_le32(std::FILE* file, long& position, uint32_t value) {
    position = std::ftell(file);
    return write_le32(file, value);
}

bool patch_le32(std::FILE* file, long position, uint32_t value) {
    return position >= 0 && std::fseek(file, position, SEEK_SET) == 0 && write_le32(file, value);
}

// Skips `count` bytes; false when the file ends first.
bool skip_bytes(std::FILE* file, uint64_t count) {
    for (; count > 0; --count) {
        if (std::getc(file) == EOF) return false;
    }
    return true;
}

// Installs the decoder the format chunk names; 0 after a message when the
// coding is not one this library reads.
int take_coding(SampleReaderState& reader, uint32_t format_tag, uint32_t bits) {
    SampleInfo& info = reader.info;
    if (format_tag == FORMAT_PCM) {
        switch (bits) {
        case 8:
            reader.decoder = wav_decode_u8;
            break;
        case 16:
            reader.decoder = wav_decode_s16;
            break;
        case 32:
            reader.decoder = wav_decode_s32;
            break;
        default:
            std::fprintf(stderr,
                         "Can't read %d bit RIFF WAVE PCM samples (only 8, 16 and 32 bits "
                         "supported)\n",
                         int(bits));
            return 0;
        }
        info.bits = int32_t(bits);
        return 1;
    }
    if (format_tag == FORMAT_MULAW) {
        if (bits != 8) {
            std::fprintf(stderr,
                         "Can't read %d bit RIFF WAVE MULAW samples (only 8 bits supported)\n",
                         int(bits));
            return 0;
        }
        reader.decoder = wav_decode_ulaw;
        info.bits = -8;
        return 1;
    }
    std::fprintf(stderr, "RIFF WAVE format %d not supported\n", int(format_tag));
    return 0;
}

// The count test of the four decoders; a negative count runs to the end of file.
bool take_sample() {
    SampleReaderState& reader = current_reader();
    if (reader.remaining == 0) return false;
    if (reader.remaining > 0) --reader.remaining;
    return true;
}

int encode_counted(uint32_t bytes, SampleEncoder encode, int32_t sample) {
    current_writer().data_count += bytes;
    return encode(sample);
}

} // namespace

int wav_read_header(uint32_t magic) {
    SampleReaderState& reader = current_reader();
    SampleInfo& info = reader.info;
    std::FILE* file = reader.file;
    reader.pending_count = 0;
    const uint8_t magic_bytes[4] = {uint8_t(magic >> 24), uint8_t(magic >> 16), uint8_t(magic >> 8),
                                    uint8_t(magic)};
    if (!same_id(magic_bytes, "RIFF")) {
        std::fputs("Not a RIFF file.\n", stderr);
        return 0;
    }
    uint8_t riff[8];
    if (!read_exact(file, riff, sizeof riff)) return 0;
    if (!same_id(riff + 4, "WAVE")) {
        std::fputs("Not a RIFF WAVE (.wav) file.\n", stderr);
        return 0;
    }

    // A RIFF size of 0 or with the top bit set is what a writer leaves when
    // it cannot seek: the size is unknown, and the walk runs until both
    // chunks are met.
    int32_t budget = int32_t(load_le32(riff));
    const bool size_known = budget > 0;
    bool format_met = false;
    bool data_met = false;
    uint32_t bits_per_sample = 0;
    while ((!size_known || budget > 0) && !(format_met && data_met)) {
        uint8_t chunk[8];
        if (!read_exact(file, chunk, sizeof chunk)) return 0;
        const uint32_t size = load_le32(chunk + 4);
        // RIFF pads every chunk of odd size to an even length.
        const uint64_t padded_size = uint64_t(size) + (size & 1);

        if (same_id(chunk, "fmt ")) {
            if (size < FORMAT_CHUNK_BYTES) {
                std::fprintf(stderr, "Unexpected header size %u, expected %d.\n", size,
                             int(FORMAT_CHUNK_BYTES));
                return 0;
            }
            uint8_t format[FORMAT_CHUNK_BYTES];
            if (!read_exact(file, format, sizeof format)) return 0;
            // A crafted size must not spin past the end of the file; the
            // next chunk header then refuses the file.
            skip_bytes(file, padded_size - FORMAT_CHUNK_BYTES);
            bits_per_sample = load_le16(format + 14);
            if (take_coding(reader, load_le16(format), bits_per_sample) == 0) return 0;
            info.rate = int32_t(load_le32(format + 4));
            info.channels = int32_t(load_le16(format + 2));
            if (info.channels == 0) {
                std::fprintf(stderr, "Can't handle %d channel samples.\n", info.channels);
                return 0;
            }
            format_met = true;
        } else if (same_id(chunk, "data")) {
            if (!format_met) {
                std::fputs("Can't read WAVE with DATA before FMT.\n", stderr);
                return 0;
            }
            // Exact for every 32-bit size; the stream now stands at the first sample.
            reader.remaining = int64_t(size) * 8 / bits_per_sample;
            info.length = int32_t(reader.remaining / info.channels);
            data_met = true;
        } else if (!skip_bytes(file, padded_size)) {
            std::fputs("Unexpected end of RIFF WAVE file.\n", stderr);
            return 0;
        }
        budget = int32_t(uint32_t(budget) - (size + 8));
    }
    return 1;
}

int32_t wav_decode_ulaw() {
    return take_sample() ? decode_ulaw() : SAMPLE_END;
}
int32_t wav_decode_u8() {
    return take_sample() ? decode_u8() : SAMPLE_END;
}
int32_t wav_decode_s16() {
    return take_sample() ? decode_s16_le() : SAMPLE_END;
}
int wav_read_s16_run(int16_t* samples, int count) {
    SampleReaderState& reader = current_reader();
    int stored = 0;
    // Bytes the detection held back come through the byte source first.
    while (stored < count && reader.pending_count > 0) {
        const int32_t sample = wav_decode_s16();
        if (sample == SAMPLE_END) return stored;
        samples[stored++] = int16_t(sample >> 16);
    }
    int64_t wanted = count - stored;
    if (reader.remaining >= 0 && reader.remaining < wanted) wanted = reader.remaining;
    const size_t got = fread_unlocked(samples + stored, 2, size_t(wanted), reader.file);
    if (reader.remaining > 0) reader.remaining -= int64_t(got);
    return stored + int(got);
}

int32_t wav_decode_s32() {
    return take_sample() ? decode_s32_le() : SAMPLE_END;
}

int wav_write_header(SampleFileType code) {
    SampleWriterState& writer = current_writer();
    SampleInfo& info = writer.info;
    if (info.channels < 1) {
        std::fprintf(stderr, "Can't encode %d channels to RIFF WAVE\n", info.channels);
        return 0;
    }
    if (info.rate <= 0) {
        std::fprintf(stderr, "Can't encode sample rate %d Hz to RIFF WAVE (must be > 0 Hz)\n",
                     info.rate);
        return 0;
    }
    writer.data_count = 0;
    int32_t width = 8;
    uint32_t format_tag = FORMAT_PCM;
    switch (code) {
    case WAV_ULAW:
        info.bits = -8;
        format_tag = FORMAT_MULAW;
        break;
    case WAV_U8:
        info.bits = 8;
        break;
    case WAV_S16:
        info.bits = width = 16;
        break;
    default:
        info.bits = width = 32;
        break;
    }

    // Signed 32-bit products that wrap; with the negative length the callers
    // pass, the sizes are placeholders the finisher replaces.
    const uint32_t channels = uint32_t(info.channels);
    const uint32_t rate = uint32_t(info.rate);
    const uint32_t data_size = uint32_t(width / 8) * uint32_t(info.length) * channels;
    const uint32_t riff_size = HEADER_BYTES_AFTER_RIFF_SIZE + data_size + (data_size & 1);
    const uint32_t byte_rate = uint32_t(int32_t(uint32_t(width) * rate * channels) / 8);
    const uint32_t block_align = uint32_t(int32_t(uint32_t(width) * channels) / 8);

    std::FILE* file = writer.file;
    long* positions = writer.size_field_pos;
    const bool written = write_exact(file, "RIFF", 4) &&
                         write_noted_le32(file, positions[RIFF_SIZE_FIELD], riff_size) &&
                         write_exact(file, "WAVE", 4) && write_exact(file, "fmt ", 4) &&
                         write_le32(file, FORMAT_CHUNK_BYTES) && write_le16(file, format_tag) &&
                         write_le16(file, channels) && write_le32(file, rate) &&
                         write_le32(file, byte_rate) && write_le16(file, block_align) &&
                         write_le16(file, uint32_t(width)) && write_exact(file, "data", 4) &&
                         write_noted_le32(file, positions[DATA_SIZE_FIELD], data_size);
    return written ? 1 : 0;
}

int wav_encode_ulaw(int32_t sample) {
    return encode_counted(1, encode_ulaw, sample);
}
int wav_encode_u8(int32_t sample) {
    return encode_counted(1, encode_u8, sample);
}
int wav_encode_s16(int32_t sample) {
    return encode_counted(2, encode_s16_le, sample);
}
int wav_write_s16_run(const int16_t* samples, int count) {
    SampleWriterState& writer = current_writer();
    writer.data_count += 2 * uint32_t(count);
    return fwrite_unlocked(samples, 2, size_t(count), writer.file) == size_t(count) ? 1 : 0;
}

int wav_encode_s32(int32_t sample) {
    return encode_counted(4, encode_s32_le, sample);
}

int wav_finish() {
    SampleWriterState& writer = current_writer();
    std::FILE* file = writer.file;
    const uint32_t data_bytes = writer.data_count;
    const uint32_t pad = data_bytes & 1;
    if (pad != 0 && std::fputc(0, file) == EOF) return 0;
    if (writer.info.length >= 1) return 1;

    const long* positions = writer.size_field_pos;
    if (file == stdout ||
        !patch_le32(file, positions[RIFF_SIZE_FIELD],
                    HEADER_BYTES_AFTER_RIFF_SIZE + data_bytes + pad) ||
        !patch_le32(file, positions[DATA_SIZE_FIELD], data_bytes)) {
        std::fputs("Couldn't write RIFF WAV size properly\n", stderr);
        return 0;
    }
    return 1;
}
