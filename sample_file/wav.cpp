// RIFF WAVE files (codes 8 to 11): a RIFF container of form type WAVE whose
// "fmt " chunk names the coding and whose "data" chunk holds the samples.
// Every integer field is little-endian. The reader never seeks, so a WAV may
// come through a pipe. It also reads the extensible layout, 24-bit PCM, IEEE
// float, A-law and RF64 (EBU Tech 3306: 64-bit sizes in a "ds64" chunk);
// the writer makes an output whose sizes outgrow 32 bits RF64 at its close.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "sample_file/sample_file_internal.h"

namespace {

constexpr uint32_t FORMAT_PCM = 1;
constexpr uint32_t FORMAT_FLOAT = 3;
constexpr uint32_t FORMAT_ALAW = 6;
constexpr uint32_t FORMAT_MULAW = 7;
constexpr uint32_t FORMAT_EXTENSIBLE = 0xFFFE;
constexpr uint32_t FORMAT_CHUNK_BYTES = 16;
// The extensible layout's 24 more bytes: extension size, valid bits,
// channel mask, sub-format.
constexpr uint32_t EXTENSION_BYTES = 24;
// A sub-format of the family of format tags: the tag in the first two bytes,
// then 00 00 and these twelve.
constexpr uint8_t FORMAT_FAMILY_GUID_TAIL[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                                 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr uint32_t DS64_BYTES = 28; // RIFF size, data size, sample count (64 bits each), table length
constexpr uint64_t UNKNOWN_SIZE = ~uint64_t{0};
constexpr uint32_t MAX_CHANNELS = 2;
constexpr uint32_t PLAIN_HEADER_BYTES = 44;
constexpr uint32_t DS64_CHUNK_BYTES = 8 + DS64_BYTES;
constexpr uint32_t RF64_HEADER_BYTES = PLAIN_HEADER_BYTES + DS64_CHUNK_BYTES;
constexpr size_t MOVE_CHUNK_BYTES = size_t{1} << 20;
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

void store_le32(uint8_t* p, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(value >> (8 * i));
}

void store_le64(uint8_t* p, uint64_t value) {
    store_le32(p, uint32_t(value));
    store_le32(p + 4, uint32_t(value >> 32));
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

// What a format chunk names: the coding (a plain format tag, or the
// extensible sub-format in that family), its width and the channels.
struct Coding {
    uint32_t tag = 0;
    uint32_t bits = 0;
    uint32_t channels = 0;
    bool known_family = true; // false: an extensible sub-format outside the family of format tags
    uint8_t guid[16]{};
};

// Names what the file holds, as in "24-bit PCM, 6 channels".
void describe(const Coding& coding, char* text, size_t size) {
    const char* name = nullptr;
    switch (coding.tag) {
    case FORMAT_PCM:
        name = "PCM";
        break;
    case FORMAT_FLOAT:
        name = "float";
        break;
    case FORMAT_ALAW:
        name = "A-law";
        break;
    case FORMAT_MULAW:
        name = "u-law";
        break;
    default:
        break;
    }
    char format[64];
    if (!coding.known_family) {
        const uint8_t* g = coding.guid;
        std::snprintf(format, sizeof format,
                      "sub-format %02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                      g[3], g[2], g[1], g[0], g[5], g[4], g[7], g[6], g[8], g[9], g[10], g[11],
                      g[12], g[13], g[14], g[15]);
    } else if (name != nullptr) {
        std::snprintf(format, sizeof format, "%s", name);
    } else {
        std::snprintf(format, sizeof format, "format %u", unsigned(coding.tag));
    }
    std::snprintf(text, size, "%u-bit %s, %u channel%s", unsigned(coding.bits), format,
                  unsigned(coding.channels), coding.channels == 1 ? "" : "s");
}

void print_conversion_hint(const SampleMessages& messages) {
    sample_say(messages, "Convert it to 16-bit PCM with: sox in.wav -b 16 -c 2 out.wav\n");
}

// Refuses what cannot be read, naming it.
int refuse(const SampleMessages& messages, const Coding& coding, const char* why) {
    char held[160];
    describe(coding, held, sizeof held);
    sample_say(messages, "Can't read RIFF WAVE of %s (%s)\n", held, why);
    print_conversion_hint(messages);
    return 0;
}

// Installs the decoder the format chunk names; 0 after a message when the
// coding is not one this library reads.
int take_coding(SampleReader& reader, const Coding& coding) {
    SampleInfo& info = reader.info;
    const uint32_t bits = coding.bits;
    if (!coding.known_family) return refuse(reader.messages, coding, "sub-format not supported");
    if (coding.tag == FORMAT_PCM) {
        switch (bits) {
        case 8:
            reader.decoder = wav_decode_u8;
            break;
        case 16:
            reader.decoder = wav_decode_s16;
            break;
        case 24:
            reader.decoder = wav_decode_s24;
            break;
        case 32:
            reader.decoder = wav_decode_s32;
            break;
        default:
            sample_say(reader.messages,
                       "Can't read %d bit RIFF WAVE PCM samples (only 8, 16, 24 and 32 bits "
                       "supported)\n",
                       int(bits));
            print_conversion_hint(reader.messages);
            return 0;
        }
        info.bits = int32_t(bits);
        return 1;
    }
    if (coding.tag == FORMAT_FLOAT) {
        if (bits == 32) {
            reader.decoder = wav_decode_f32;
        } else if (bits == 64) {
            reader.decoder = wav_decode_f64;
        } else {
            sample_say(reader.messages,
                       "Can't read %d bit RIFF WAVE float samples (only 32 and 64 bits "
                       "supported)\n",
                       int(bits));
            print_conversion_hint(reader.messages);
            return 0;
        }
        info.bits = int32_t(bits);
        return 1;
    }
    if (coding.tag == FORMAT_MULAW || coding.tag == FORMAT_ALAW) {
        const bool mulaw = coding.tag == FORMAT_MULAW;
        if (bits != 8) {
            sample_say(reader.messages,
                       "Can't read %d bit RIFF WAVE %s samples (only 8 bits supported)\n",
                       int(bits), mulaw ? "MULAW" : "ALAW");
            print_conversion_hint(reader.messages);
            return 0;
        }
        reader.decoder = mulaw ? wav_decode_ulaw : wav_decode_alaw;
        info.bits = -8;
        return 1;
    }
    sample_say(reader.messages, "RIFF WAVE format %d not supported\n", int(coding.tag));
    print_conversion_hint(reader.messages);
    return 0;
}

// Reads the rest of a format chunk of `size` bytes whose first 16 are
// `format`: the extension of the extensible layout, then skips what is left.
// 0 after a message when the extension is missing.
int read_format(const SampleMessages& messages, std::FILE* file, const uint8_t* format,
                uint64_t padded_size, Coding& coding) {
    coding.tag = load_le16(format);
    coding.channels = load_le16(format + 2);
    coding.bits = load_le16(format + 14);
    uint64_t left = padded_size - FORMAT_CHUNK_BYTES;
    if (coding.tag == FORMAT_EXTENSIBLE) {
        uint8_t extension[EXTENSION_BYTES];
        if (left < EXTENSION_BYTES || !read_exact(file, extension, sizeof extension)) {
            sample_say(messages, "Extensible RIFF WAVE format chunk too short.\n");
            return 0;
        }
        left -= EXTENSION_BYTES;
        // Sub-formats of the family of format tags end in the same 14 bytes.
        std::memcpy(coding.guid, extension + 8, sizeof coding.guid);
        coding.tag = load_le16(coding.guid);
        coding.known_family = coding.guid[2] == 0 && coding.guid[3] == 0 &&
                              std::memcmp(coding.guid + 4, FORMAT_FAMILY_GUID_TAIL, 12) == 0;
    }
    // A crafted size must not spin past the end of the file; the next chunk
    // header then refuses the file.
    skip_bytes(file, left);
    return 1;
}

// The count test of the decoders; a negative count runs to the end of file.
bool take_sample(SampleReader& reader) {
    if (reader.remaining == 0) return false;
    if (reader.remaining > 0) --reader.remaining;
    return true;
}

// Bytes per frame of what the writer writes.
uint32_t writer_block_align(const SampleInfo& info) {
    const uint32_t width = info.bits == -8 ? 1 : uint32_t(info.bits) / 8;
    return width * uint32_t(info.channels);
}

bool write_all_at(int fd, const uint8_t* bytes, size_t count, off_t position) {
    while (count > 0) {
        const ssize_t done = pwrite(fd, bytes, count, position);
        if (done <= 0) return false;
        bytes += done;
        count -= size_t(done);
        position += done;
    }
    return true;
}

bool read_all_at(int fd, uint8_t* bytes, size_t count, off_t position) {
    while (count > 0) {
        const ssize_t done = pread(fd, bytes, count, position);
        if (done <= 0) return false;
        bytes += done;
        count -= size_t(done);
        position += done;
    }
    return true;
}

// Rebuilds the finished plain WAV of `stored_bytes` bytes after its header
// (data and pad byte) at `header_start` as RF64: the header grows by a ds64
// chunk, so the data move up by its 36 bytes, last bytes first. The
// writer's stream is write-only; the data are read back through a second
// descriptor of the same file. Returns 1 when done; 0, with the file as it
// was, when the stream is not a regular file or cannot be read back (or no
// memory is left for the move); -1 when a read or write failed on the way
// (the file is then damaged).
int make_rf64(std::FILE* file, long header_start, uint64_t stored_bytes, uint64_t data_bytes,
               uint64_t frames) {
    if (header_start < 0 || std::fflush(file) != 0) return 0;
    const int out = fileno(file);
    struct stat status {};
    if (out < 0 || fstat(out, &status) != 0 || !S_ISREG(status.st_mode)) return 0;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", out);
    // Taken for the move only: a writer that never outgrows 4 GiB needs none.
    const std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[MOVE_CHUNK_BYTES]);
    if (buffer == nullptr) return 0;
    const int in = open(path, O_RDONLY | O_CLOEXEC);
    if (in < 0) return 0;

    const off_t old_data = off_t(header_start) + PLAIN_HEADER_BYTES;
    const off_t new_data = old_data + DS64_CHUNK_BYTES;
    uint8_t header[RF64_HEADER_BYTES];
    bool ok = read_all_at(in, header, PLAIN_HEADER_BYTES, off_t(header_start));
    if (ok) {
        // The format chunk stays as it is, after the new ds64 chunk.
        std::memmove(header + 12 + DS64_CHUNK_BYTES, header + 12, PLAIN_HEADER_BYTES - 12);
        std::memcpy(header, "RF64", 4);
        store_le32(header + 4, 0xFFFFFFFFu);
        uint8_t* ds64 = header + 12;
        std::memcpy(ds64, "ds64", 4);
        store_le32(ds64 + 4, DS64_BYTES);
        store_le64(ds64 + 8, HEADER_BYTES_AFTER_RIFF_SIZE + DS64_CHUNK_BYTES + stored_bytes);
        store_le64(ds64 + 16, data_bytes);
        store_le64(ds64 + 24, frames);
        store_le32(ds64 + 32, 0); // no table
        store_le32(header + RF64_HEADER_BYTES - 4, 0xFFFFFFFFu);
    }
    for (uint64_t left = stored_bytes; ok && left > 0;) {
        const size_t count = size_t(left < MOVE_CHUNK_BYTES ? left : MOVE_CHUNK_BYTES);
        left -= count;
        ok = read_all_at(in, buffer.get(), count, old_data + off_t(left)) &&
             write_all_at(out, buffer.get(), count, new_data + off_t(left));
    }
    ok = ok && write_all_at(out, header, sizeof header, off_t(header_start));
    close(in);
    // The stream's own position follows the file's new end.
    return std::fseek(file, 0, SEEK_END) == 0 && ok ? 1 : -1;
}

int encode_counted(SampleWriter& writer, uint32_t bytes, SampleEncoder encode, int32_t sample) {
    writer.data_count += bytes;
    return encode(writer, sample);
}

} // namespace

int wav_read_header(SampleReader& reader, uint32_t magic) {
    SampleInfo& info = reader.info;
    std::FILE* file = reader.file;
    reader.pending_count = 0;
    const uint8_t magic_bytes[4] = {uint8_t(magic >> 24), uint8_t(magic >> 16), uint8_t(magic >> 8),
                                    uint8_t(magic)};
    const bool rf64 = same_id(magic_bytes, "RF64");
    if (!same_id(magic_bytes, "RIFF") && !rf64) {
        sample_say(reader.messages, "Not a RIFF file.\n");
        return 0;
    }
    uint8_t riff[8];
    if (!read_exact(file, riff, sizeof riff)) return 0;
    if (!same_id(riff + 4, "WAVE")) {
        sample_say(reader.messages, "Not a RIFF WAVE (.wav) file.\n");
        return 0;
    }

    // A RIFF size of 0 or with the top bit set is what a writer leaves when
    // it cannot seek (and what RF64 always holds): the size is unknown, and
    // the walk runs until both chunks are met.
    int32_t budget = int32_t(load_le32(riff));
    const bool size_known = budget > 0 && !rf64;
    bool format_met = false;
    bool data_met = false;
    uint64_t ds64_data_size = UNKNOWN_SIZE; // the data size an RF64 file's ds64 chunk gives
    uint32_t bytes_per_sample = 0;
    while ((!size_known || budget > 0) && !(format_met && data_met)) {
        uint8_t chunk[8];
        if (!read_exact(file, chunk, sizeof chunk)) return 0;
        const uint32_t size = load_le32(chunk + 4);
        // RIFF pads every chunk of odd size to an even length.
        const uint64_t padded_size = uint64_t(size) + (size & 1);

        if (same_id(chunk, "fmt ")) {
            if (size < FORMAT_CHUNK_BYTES) {
                sample_say(reader.messages, "Unexpected header size %u, expected %d.\n", size,
                           int(FORMAT_CHUNK_BYTES));
                return 0;
            }
            uint8_t format[FORMAT_CHUNK_BYTES];
            if (!read_exact(file, format, sizeof format)) return 0;
            Coding coding;
            if (read_format(reader.messages, file, format, padded_size, coding) == 0) return 0;
            if (take_coding(reader, coding) == 0) return 0;
            if (coding.channels == 0) {
                sample_say(reader.messages, "Can't handle %d channel samples.\n", 0);
                return 0;
            }
            if (coding.channels > MAX_CHANNELS) {
                return refuse(reader.messages, coding, "only 1 or 2 channels supported");
            }
            const uint32_t rate = load_le32(format + 4);
            if (!header_rate_ok(reader.messages, rate)) return 0;
            info.rate = int32_t(rate);
            info.channels = int32_t(coding.channels);
            bytes_per_sample = coding.bits / 8;
            format_met = true;
        } else if (same_id(chunk, "ds64") && rf64 && size >= DS64_BYTES) {
            uint8_t ds64[DS64_BYTES];
            if (!read_exact(file, ds64, sizeof ds64)) return 0;
            skip_bytes(file, padded_size - DS64_BYTES);
            ds64_data_size = uint64_t(load_le32(ds64 + 8)) | (uint64_t(load_le32(ds64 + 12)) << 32);
        } else if (same_id(chunk, "data")) {
            if (!format_met) {
                sample_say(reader.messages, "Can't read WAVE with DATA before FMT.\n");
                return 0;
            }
            // The stream now stands at the first sample. A size of
            // 0xFFFFFFFF is unknown (a stream writer's, or RF64's without
            // its ds64 size): the data run to the end of the file.
            uint64_t data_size = size;
            if (size == 0xFFFFFFFFu) data_size = rf64 ? ds64_data_size : UNKNOWN_SIZE;
            if (data_size == UNKNOWN_SIZE) {
                reader.remaining = -1;
                info.length = -1;
            } else {
                reader.remaining = int64_t(data_size / bytes_per_sample);
                info.length = reader.remaining / info.channels;
            }
            data_met = true;
        } else if (!skip_bytes(file, padded_size)) {
            sample_say(reader.messages, "Unexpected end of RIFF WAVE file.\n");
            return 0;
        }
        budget = int32_t(uint32_t(budget) - (size + 8));
    }
    return 1;
}

int32_t wav_decode_ulaw(SampleReader& reader) {
    return take_sample(reader) ? decode_ulaw(reader) : SAMPLE_END;
}
int32_t wav_decode_u8(SampleReader& reader) {
    return take_sample(reader) ? decode_u8(reader) : SAMPLE_END;
}
int32_t wav_decode_s16(SampleReader& reader) {
    return take_sample(reader) ? decode_s16_le(reader) : SAMPLE_END;
}
int wav_read_s16_run(SampleReader& reader, int16_t* samples, int count) {
    int stored = 0;
    // Bytes the detection held back come through the byte source first.
    while (stored < count && reader.pending_count > 0) {
        const int32_t sample = wav_decode_s16(reader);
        if (sample == SAMPLE_END) return stored;
        samples[stored++] = int16_t(sample >> 16);
    }
    int64_t wanted = count - stored;
    if (reader.remaining >= 0 && reader.remaining < wanted) wanted = reader.remaining;
    const size_t got = fread_unlocked(samples + stored, 2, size_t(wanted), reader.file);
    if (reader.remaining > 0) reader.remaining -= int64_t(got);
    return stored + int(got);
}

namespace {

// Bytes per sample of a wide coding's decoder; 0 for any other decoder.
size_t wide_width(SampleDecoder decoder) {
    if (decoder == wav_decode_s24) return 3;
    if (decoder == wav_decode_s32 || decoder == wav_decode_f32) return 4;
    if (decoder == wav_decode_f64) return 8;
    return 0;
}

// One sample of a wide coding from its little-endian bytes, as 16 bits.
int16_t wide_sample(SampleDecoder decoder, const uint8_t* p) {
    if (decoder == wav_decode_s24) return int16_t(uint16_t(p[1] | (p[2] << 8)));
    if (decoder == wav_decode_s32) return int16_t(uint16_t(p[2] | (p[3] << 8)));
    if (decoder == wav_decode_f32) {
        const uint32_t word = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
                              (uint32_t(p[3]) << 24);
        float value;
        std::memcpy(&value, &word, sizeof value);
        return float_to_16(double(value));
    }
    uint64_t word = 0;
    for (int i = 7; i >= 0; --i)
        word = (word << 8) | p[i];
    double value;
    std::memcpy(&value, &word, sizeof value);
    return float_to_16(value);
}

} // namespace

bool wav_is_wide(SampleDecoder decoder) {
    return wide_width(decoder) != 0;
}

int wav_read_wide_run(SampleReader& reader, int16_t* samples, int count) {
    const SampleDecoder decoder = reader.decoder;
    int stored = 0;
    // Bytes the detection held back come through the byte source first.
    while (stored < count && reader.pending_count > 0) {
        const int32_t sample = decoder(reader);
        if (sample == SAMPLE_END) return stored;
        samples[stored++] = int16_t(sample >> 16);
    }
    const size_t width = wide_width(decoder);
    uint8_t bytes[4096];
    while (stored < count) {
        int64_t wanted = std::min<int64_t>(count - stored, int64_t(sizeof bytes / width));
        if (reader.remaining >= 0 && reader.remaining < wanted) wanted = reader.remaining;
        if (wanted == 0) break;
        // A partial sample at the end of the file is taken from the stream
        // and never delivered, as sample by sample.
        const size_t got = fread_unlocked(bytes, 1, size_t(wanted) * width, reader.file) / width;
        for (size_t i = 0; i < got; ++i)
            samples[stored + int(i)] = wide_sample(decoder, bytes + i * width);
        stored += int(got);
        if (reader.remaining > 0) reader.remaining -= int64_t(got);
        if (int64_t(got) < wanted) break;
    }
    return stored;
}

int32_t wav_decode_s32(SampleReader& reader) {
    return take_sample(reader) ? decode_s32_le(reader) : SAMPLE_END;
}
int32_t wav_decode_s24(SampleReader& reader) {
    return take_sample(reader) ? decode_s24_le(reader) : SAMPLE_END;
}
int32_t wav_decode_f32(SampleReader& reader) {
    return take_sample(reader) ? decode_f32_le(reader) : SAMPLE_END;
}
int32_t wav_decode_f64(SampleReader& reader) {
    return take_sample(reader) ? decode_f64_le(reader) : SAMPLE_END;
}
int32_t wav_decode_alaw(SampleReader& reader) {
    return take_sample(reader) ? decode_alaw(reader) : SAMPLE_END;
}

int wav_write_header(SampleWriter& writer, SampleFileType code) {
    SampleInfo& info = writer.info;
    if (info.channels < 1) {
        sample_say(writer.messages, "Can't encode %d channels to RIFF WAVE\n", info.channels);
        return 0;
    }
    if (info.rate <= 0) {
        sample_say(writer.messages,
                   "Can't encode sample rate %d Hz to RIFF WAVE (must be > 0 Hz)\n", info.rate);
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

int wav_encode_ulaw(SampleWriter& writer, int32_t sample) {
    return encode_counted(writer, 1, encode_ulaw, sample);
}
int wav_encode_u8(SampleWriter& writer, int32_t sample) {
    return encode_counted(writer, 1, encode_u8, sample);
}
int wav_encode_s16(SampleWriter& writer, int32_t sample) {
    return encode_counted(writer, 2, encode_s16_le, sample);
}
int wav_write_s16_run(SampleWriter& writer, const int16_t* samples, int count) {
    writer.data_count += 2 * uint64_t(count);
    return fwrite_unlocked(samples, 2, size_t(count), writer.file) == size_t(count) ? 1 : 0;
}

int wav_encode_s32(SampleWriter& writer, int32_t sample) {
    return encode_counted(writer, 4, encode_s32_le, sample);
}

int wav_finish(SampleWriter& writer) {
    std::FILE* file = writer.file;
    const uint64_t data_bytes = writer.data_count;
    const uint32_t pad = uint32_t(data_bytes & 1);
    if (pad != 0 && std::fputc(0, file) == EOF) return 0;
    if (writer.info.length >= 1) return 1;

    const long* positions = writer.size_field_pos;
    const uint64_t riff_size = HEADER_BYTES_AFTER_RIFF_SIZE + data_bytes + pad;
    if (file == stdout) {
        sample_say(writer.messages, "Couldn't write RIFF WAV size properly\n");
        return 0;
    }
    if (riff_size <= writer.riff_size_limit) {
        if (!patch_le32(file, positions[RIFF_SIZE_FIELD], uint32_t(riff_size)) ||
            !patch_le32(file, positions[DATA_SIZE_FIELD], uint32_t(data_bytes))) {
            sample_say(writer.messages, "Couldn't write RIFF WAV size properly\n");
            return 0;
        }
        return 1;
    }
    // The sizes outgrow their 32-bit fields.
    const long header_start = positions[RIFF_SIZE_FIELD] - 4;
    const int rebuilt = make_rf64(file, header_start, data_bytes + pad, data_bytes,
                                  data_bytes / uint64_t(writer_block_align(writer.info)));
    if (rebuilt != 0) {
        if (rebuilt < 0) sample_say(writer.messages, "Couldn't write RIFF WAV size properly\n");
        return rebuilt > 0 ? 1 : 0;
    }
    // Where the file cannot be rebuilt, both sizes say "unknown": readers
    // that take that as "to the end of the file" still read all of it.
    sample_say(writer.messages,
               "Warning: RIFF WAVE sizes beyond 4 GiB left unknown (0xFFFFFFFF)\n");
    if (!patch_le32(file, positions[RIFF_SIZE_FIELD], 0xFFFFFFFFu) ||
        !patch_le32(file, positions[DATA_SIZE_FIELD],
                    data_bytes < 0xFFFFFFFFu ? uint32_t(data_bytes) : 0xFFFFFFFFu)) {
        sample_say(writer.messages, "Couldn't write RIFF WAV size properly\n");
        return 0;
    }
    return 1;
}
