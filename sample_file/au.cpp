// Sun AU files (codes 5 and 6): a 24-byte big-endian header, an optional
// annotation up to the data offset, then u-law or signed 16-bit big-endian
// samples.
#include <cstdio>

#include "sample_file/sample_file_internal.h"

namespace {

constexpr uint32_t AU_MAGIC = 0x2E736E64; // ".snd"
constexpr uint32_t AU_HEADER_BYTES = 24;
constexpr uint32_t AU_ENCODING_ULAW = 1;
constexpr uint32_t AU_ENCODING_S16 = 3;
constexpr long AU_DATA_SIZE_OFFSET = 8;
constexpr uint32_t AU_UNKNOWN_SIZE = 0xFFFFFFFF;

// The count test of both decoders: a negative count runs to the end of file.
bool au_take_sample(SampleReader& reader) {
    if (reader.remaining == 0) return false;
    if (reader.remaining > 0) --reader.remaining;
    return true;
}

} // namespace

int au_read_header(SampleReader& reader, uint32_t magic) {
    reader.pending_count = 0;
    if (magic != AU_MAGIC) {
        sample_say(reader.messages, "Not an AU file.\n");
        return 0;
    }
    uint8_t fields[20];
    if (std::fread(fields, 1, sizeof fields, reader.file) != sizeof fields) return 0;
    const uint32_t data_offset = load_be32(fields);
    const uint32_t data_size = load_be32(fields + 4);
    const uint32_t encoding = load_be32(fields + 8);
    const uint32_t rate = load_be32(fields + 12);
    const uint32_t channels = load_be32(fields + 16);

    // An offset below the header size wraps and skips to the end of the file.
    for (uint32_t skip = data_offset - AU_HEADER_BYTES; skip > 0; --skip) {
        if (std::getc(reader.file) == EOF) return 0;
    }

    SampleInfo& info = reader.info;
    info.rate = int32_t(rate);
    info.channels = int32_t(channels);
    if (encoding == AU_ENCODING_ULAW) {
        reader.decoder = au_decode_ulaw;
        info.bits = -8;
    } else if (encoding == AU_ENCODING_S16) {
        reader.decoder = au_decode_s16;
        info.bits = 16;
    } else {
        sample_say(reader.messages, "Not an 8-bit ulaw nor 16-bit linear au.\n");
        return 0;
    }
    if (info.channels < 1) {
        sample_say(reader.messages, "Can't handle %d channel samples.\n", info.channels);
        return 0;
    }
    if (!header_rate_ok(reader.messages, rate)) return 0;
    // A data size of 0xFFFFFFFF is unknown: the samples run to the end of the file.
    if (data_size == AU_UNKNOWN_SIZE) {
        info.length = -1;
        reader.remaining = -1;
        return 1;
    }
    info.length = data_size / channels;
    if (encoding == AU_ENCODING_S16) info.length /= 2;
    const int64_t remaining = info.length * channels;
    reader.remaining = remaining < 1 ? -1 : remaining;
    return 1;
}

int32_t au_decode_ulaw(SampleReader& reader) {
    return au_take_sample(reader) ? decode_ulaw(reader) : SAMPLE_END;
}

int32_t au_decode_s16(SampleReader& reader) {
    return au_take_sample(reader) ? decode_s16_be(reader) : SAMPLE_END;
}

int au_write_header(SampleWriter& writer, SampleFileType code) {
    SampleInfo& info = writer.info;
    if (info.channels < 1) {
        sample_say(writer.messages, "Can't encode %d channels to SUN AU\n", info.channels);
        return 0;
    }
    if (info.rate <= 0) {
        sample_say(writer.messages, "Can't encode sample rate %d Hz to SUN AU (must be > 0 Hz)\n",
                   info.rate);
        return 0;
    }
    const bool ulaw = code == AU_ULAW;
    writer.data_count = 0;
    info.bits = ulaw ? -8 : 16;
    const uint32_t sample_bytes = ulaw ? 1 : 2;

    // With an unknown length the size is a placeholder the finisher replaces.
    uint8_t header[AU_HEADER_BYTES];
    store_be32(header, AU_MAGIC);
    store_be32(header + 4, AU_HEADER_BYTES);
    store_be32(header + 8, sample_bytes * uint32_t(info.length) * uint32_t(info.channels));
    store_be32(header + 12, ulaw ? AU_ENCODING_ULAW : AU_ENCODING_S16);
    store_be32(header + 16, uint32_t(info.rate));
    store_be32(header + 20, uint32_t(info.channels));
    return std::fwrite(header, 1, sizeof header, writer.file) == sizeof header ? 1 : 0;
}

int au_encode_ulaw(SampleWriter& writer, int32_t sample) {
    writer.data_count += 1;
    return encode_ulaw(writer, sample);
}

int au_encode_s16(SampleWriter& writer, int32_t sample) {
    writer.data_count += 2;
    return encode_s16_be(writer, sample);
}

int au_finish(SampleWriter& writer) {
    if (writer.info.length >= 1) return 1;
    uint8_t size[4];
    // Data beyond the 32-bit field are of unknown size, to the end of the file.
    store_be32(size, writer.data_count < AU_UNKNOWN_SIZE ? uint32_t(writer.data_count) : AU_UNKNOWN_SIZE);
    if (writer.file == stdout || std::fseek(writer.file, AU_DATA_SIZE_OFFSET, SEEK_SET) != 0 ||
        std::fwrite(size, 1, sizeof size, writer.file) != sizeof size) {
        sample_say(writer.messages, "Couldn't write SUN AU size properly\n");
        return 0;
    }
    return 1;
}
