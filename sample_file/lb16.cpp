// LB16 files (code 12): a 16-byte header of four host-order words (magic,
// sample count, rate, channel word), then host-order signed 16-bit samples.
// A file is read only on a host of the byte order that wrote it.
#include <cstdio>
#include <cstring>

#include "sample_file/sample_file_internal.h"

namespace {

constexpr uint32_t LB16_MAGIC = 0x4C423136;
constexpr long LB16_COUNT_OFFSET = 4;
constexpr uint32_t LB16_UNKNOWN_COUNT = 0xFFFFFFFF;

struct Lb16Header {
    uint32_t magic;
    uint32_t sample_count; // samples of all channels together
    int32_t rate;
    uint32_t channel_word; // the channel count in its low-order byte
};
static_assert(sizeof(Lb16Header) == 16);

} // namespace

int lb16_read_header(SampleReader& reader, uint32_t magic) {
    reader.pending_count = 0;
    // `magic` holds the first byte most significant; the file's word is host order.
    if (swap_be32(magic) != LB16_MAGIC) {
        sample_say(reader.messages, "Not a LB16 file.\n");
        return 0;
    }
    uint8_t fields[12];
    if (std::fread(fields, 1, sizeof fields, reader.file) != sizeof fields) return 0;
    uint32_t sample_count;
    int32_t rate;
    uint32_t channel_word;
    std::memcpy(&sample_count, fields, 4);
    std::memcpy(&rate, fields + 4, 4);
    std::memcpy(&channel_word, fields + 8, 4);

    SampleInfo& info = reader.info;
    info.channels = int32_t(channel_word & 0xFF);
    if (info.channels == 0) {
        sample_say(reader.messages, "Can't handle %d channel samples.\n", info.channels);
        return 0;
    }
    if (!header_rate_ok(reader.messages, rate)) return 0;
    info.rate = rate;
    info.bits = 16;
    // A count of 0xFFFFFFFF is unknown (the writer's for data beyond 32
    // bits): the samples run to the end of the file.
    if (sample_count == LB16_UNKNOWN_COUNT) {
        info.length = -1;
        reader.remaining = -1;
        return 1;
    }
    info.length = sample_count / uint32_t(info.channels);
    // Whole frames only: a trailing partial frame is never delivered.
    reader.remaining = info.length < 1 ? -1 : info.channels * info.length;
    return 1;
}

int32_t lb16_decode(SampleReader& reader) {
    if (reader.remaining == 0) return SAMPLE_END;
    int16_t value;
    if (std::fread(&value, 1, sizeof value, reader.file) != sizeof value) return SAMPLE_END;
    if (reader.remaining > 0) --reader.remaining;
    return int32_t(value) * 65536;
}

int lb16_write_header(SampleWriter& writer, SampleFileType) {
    SampleInfo& info = writer.info;
    if (info.channels < 1) {
        sample_say(writer.messages, "Can't encode %d channels to LB16\n", info.channels);
        return 0;
    }
    if (info.rate < 0) {
        sample_say(writer.messages, "Can't encode sample rate %d Hz to LB16 (must be >= 0 Hz)\n",
                   info.rate);
        return 0;
    }
    writer.data_count = 0;
    info.bits = 16;
    // With an unknown length (-1) the count is the placeholder -channels.
    const Lb16Header header{LB16_MAGIC, uint32_t(info.channels) * uint32_t(info.length),
                            info.rate, uint32_t(info.channels) & 0xFF};
    return std::fwrite(&header, 1, sizeof header, writer.file) == sizeof header ? 1 : 0;
}

int lb16_encode(SampleWriter& writer, int32_t sample) {
    writer.data_count += 1;
    const int16_t value = int16_t(sample >> 16);
    return std::fwrite(&value, 1, sizeof value, writer.file) == sizeof value ? 1 : 0;
}

int lb16_finish(SampleWriter& writer) {
    if (writer.info.length >= 1) return 1;
    const uint32_t count =
        writer.data_count < LB16_UNKNOWN_COUNT ? uint32_t(writer.data_count) : LB16_UNKNOWN_COUNT;
    if (writer.file == stdout || std::fseek(writer.file, LB16_COUNT_OFFSET, SEEK_SET) != 0 ||
        std::fwrite(&count, 1, sizeof count, writer.file) != sizeof count) {
        sample_say(writer.messages, "Couldn't write LB16 size properly\n");
        return 0;
    }
    return 1;
}
