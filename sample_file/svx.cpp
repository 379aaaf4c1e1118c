// IFF 8SVX files (code 4): a FORM of type 8SVX holding a voice header, an
// optional channel chunk and a body of signed 8-bit samples. The writer makes
// mono files only.
#include <cstdio>
#include <cstring>

#include "sample_file/sample_file_internal.h"

namespace {

constexpr uint32_t FORM_SIZE_BEFORE_BODY = 40; // "8SVX" + the VHDR chunk + the BODY chunk head
constexpr uint32_t VHDR_BYTES = 20;
constexpr uint32_t CHAN_BYTES = 4;

// Writer positions of the three size fields the finisher patches.
constexpr int FORM_SIZE_FIELD = 0;
constexpr int ONE_SHOT_FIELD = 1;
constexpr int BODY_SIZE_FIELD = 2;

bool read_exact(std::FILE* file, uint8_t* bytes, size_t count) {
    return std::fread(bytes, 1, count, file) == count;
}

bool write_exact(std::FILE* file, const void* bytes, size_t count) {
    return std::fwrite(bytes, 1, count, file) == count;
}

bool write_be32(std::FILE* file, uint32_t value) {
    uint8_t field[4];
    store_be32(field, value);
    return write_exact(file, field, sizeof field);
}

// Notes where the next field goes, then writes it.
bool write_noted_be32(std::FILE* file, long& position, uint32_t value) {
    position = std::ftell(file);
    return write_be32(file, value);
}

bool patch_be32(std::FILE* file, long position, uint32_t value) {
    return std::fseek(file, position, SEEK_SET) == 0 && write_be32(file, value);
}

} // namespace

int svx_read_header(SampleReader& reader, uint32_t magic) {
    SampleInfo& info = reader.info;
    reader.pending_count = 0;
    if (magic != 0x464F524D) { // "FORM"
        sample_say(reader.messages, "Not an IFF file.\n");
        return 0;
    }
    uint8_t form[8];
    if (!read_exact(reader.file, form, sizeof form)) return 0;
    if (std::memcmp(form + 4, "8SVX", 4) != 0) {
        sample_say(reader.messages, "Not an IFF 8SVX file.\n");
        return 0;
    }

    int32_t budget = int32_t(load_be32(form));
    int32_t sample_count = 0;
    bool voice_header_met = false;
    bool body_met = false;
    while (budget > 0 && !(voice_header_met && body_met)) {
        uint8_t chunk[8];
        if (!read_exact(reader.file, chunk, sizeof chunk)) return 0;
        const uint32_t size = load_be32(chunk + 4);
        if (std::memcmp(chunk, "VHDR", 4) == 0) {
            if (size != VHDR_BYTES) {
                sample_say(reader.messages, "Unexpected header size %u, expected %d.\n", size,
                           int(VHDR_BYTES));
                return 0;
            }
            uint8_t vhdr[VHDR_BYTES];
            if (!read_exact(reader.file, vhdr, sizeof vhdr)) return 0;
            sample_count = int32_t(load_be32(vhdr) + load_be32(vhdr + 4));
            info.channels = 1;
            info.rate = (int32_t{vhdr[12]} << 8) | vhdr[13];
            if (!header_rate_ok(reader.messages, info.rate)) return 0;
            info.bits = 8;
            info.length = sample_count;
            reader.remaining = sample_count;
            voice_header_met = true;
        } else if (std::memcmp(chunk, "CHAN", 4) == 0) {
            if (size != CHAN_BYTES) {
                sample_say(reader.messages, "Unexpected CHAN size %u, expected %d.\n", size,
                           int(CHAN_BYTES));
                return 0;
            }
            uint8_t chan[CHAN_BYTES];
            if (!read_exact(reader.file, chan, sizeof chan)) return 0;
            const uint32_t code = load_be32(chan);
            if (code == 2 || code == 4) {
                info.channels = 1;
            } else if (code == 6) {
                info.channels = 2;
            } else {
                sample_say(reader.messages, "Warning: unrecognized CHAN code %u, ignoring\n", code);
            }
        } else if (std::memcmp(chunk, "BODY", 4) == 0) {
            if (!voice_header_met) {
                sample_say(reader.messages, "Can't read 8SVX with BODY before VHDR.\n");
                return 0;
            }
            if (size != uint32_t(sample_count)) {
                sample_say(reader.messages, "VHDR claimed body size %d, BODY claims %u\n",
                           sample_count, size);
                return 0;
            }
            body_met = true; // the stream now stands at the first sample
        } else {
            for (uint32_t skip = size; skip > 0; --skip) {
                if (std::getc(reader.file) == EOF) {
                    sample_say(reader.messages, "Unexpected end of 8SVX file.\n");
                    return 0;
                }
            }
            // IFF pads a chunk of odd size to an even length. A pad byte
            // missing at the very end only shows at the next chunk read.
            if (size % 2 != 0) std::getc(reader.file);
        }
        budget = int32_t(uint32_t(budget) - size - 8);
    }

    // A walk that never met a voice header has no channel count to divide by
    // (a channel chunk before it does not count).
    if (!voice_header_met) {
        sample_say(reader.messages, "No voice header in 8SVX file.\n");
        return 0;
    }
    info.length /= info.channels;
    return 1;
}

int32_t svx_decode(SampleReader& reader) {
    if (reader.remaining == 0) return SAMPLE_END;
    if (reader.remaining > 0) --reader.remaining;
    return decode_s8(reader);
}

int svx_write_header(SampleWriter& writer, SampleFileType) {
    SampleInfo& info = writer.info;
    if (info.channels != 1) {
        sample_say(writer.messages, "Can't encode %d channels to IFF 8SVX\n", info.channels);
        return 0;
    }
    if (info.rate > 65535 || info.rate < 0) {
        sample_say(writer.messages,
                   "Can't encode sample rate %d Hz to IFF 8SVX (must be between 0..65535 Hz)\n",
                   info.rate);
        return 0;
    }
    writer.data_count = 0;
    info.bits = 8;

    // With an unknown length (-1) the sizes are placeholders (39, -1, -1)
    // the finisher replaces.
    const uint32_t length = uint32_t(info.length);
    uint8_t vhdr[VHDR_BYTES]{};
    store_be32(vhdr, length);       // one-shot samples
    vhdr[12] = uint8_t(info.rate >> 8);
    vhdr[13] = uint8_t(info.rate);
    vhdr[14] = 1;                   // octaves
    store_be32(vhdr + 16, 0x10000); // volume 1.0
    std::FILE* file = writer.file;
    long* positions = writer.size_field_pos;
    if (!write_exact(file, "FORM", 4) ||
        !write_noted_be32(file, positions[FORM_SIZE_FIELD], length + FORM_SIZE_BEFORE_BODY) ||
        !write_exact(file, "8SVX", 4) || !write_exact(file, "VHDR", 4) ||
        !write_be32(file, VHDR_BYTES)) {
        return 0;
    }
    positions[ONE_SHOT_FIELD] = std::ftell(file);
    if (!write_exact(file, vhdr, sizeof vhdr) || !write_exact(file, "BODY", 4) ||
        !write_noted_be32(file, positions[BODY_SIZE_FIELD], length)) {
        return 0;
    }
    return 1;
}

int svx_encode(SampleWriter& writer, int32_t sample) {
    writer.data_count += 1;
    return encode_s8(writer, sample);
}

int svx_finish(SampleWriter& writer) {
    std::FILE* file = writer.file;
    const uint32_t body_bytes = uint32_t(writer.data_count); // 8SVX sizes are 32 bits
    const uint32_t pad = body_bytes % 2;
    if (pad != 0 && std::fputc(0, file) == EOF) return 0;
    if (writer.info.length >= 1) return 1;

    const long* positions = writer.size_field_pos;
    if (file == stdout ||
        !patch_be32(file, positions[FORM_SIZE_FIELD], FORM_SIZE_BEFORE_BODY + body_bytes + pad) ||
        !patch_be32(file, positions[BODY_SIZE_FIELD], body_bytes) ||
        !patch_be32(file, positions[ONE_SHOT_FIELD], body_bytes)) {
        sample_say(writer.messages, "Couldn't write 8SVX size properly\n");
        return 0;
    }
    return 1;
}
