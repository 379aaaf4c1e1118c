// Header-less sample files (codes 0 to 3, 7 and 13): no header, no rate, the
// samples run to the end of the file. The four bytes that detection or the
// caller already took from the stream are given back through the pending
// bytes unless the stream can be rewound.
#include <cstdio>

#include "sample_file/sample_file_internal.h"

namespace {

void size_unknown(const SampleMessages& messages, SampleInfo& info) {
    sample_say(messages, "Warning: sample size couldn't be determined\n");
    info.length = -1;
}

// Fills the reader's record for a header-less file of `frame_bytes` bytes
// per frame. Never refuses.
int read_raw_header(SampleReader& reader, uint32_t magic, int32_t channels, int32_t bits,
                    long frame_bytes) {
    SampleInfo& info = reader.info;
    for (int i = 0; i < 4; ++i)
        reader.pending[i] = uint8_t(magic >> (24 - 8 * i));
    reader.pending_count = 4;
    info.channels = channels;
    info.rate = 0;
    info.bits = bits;

    std::FILE* file = reader.file;
    if (file == stdin) {
        size_unknown(reader.messages, info);
        return 1;
    }
    if (std::fseek(file, 0, SEEK_END) != 0) {
        size_unknown(reader.messages, info);
        return 1;
    }
    const long file_size = std::ftell(file);
    if (file_size < 0 || std::fseek(file, 0, SEEK_SET) != 0) {
        size_unknown(reader.messages, info);
        return 1;
    }
    // Rewound: the stream itself delivers the first four bytes again.
    reader.pending_count = 0;
    info.length = int32_t(file_size / frame_bytes);
    return 1;
}

} // namespace

int raw8_read_header(SampleReader& reader, uint32_t magic) {
    const bool ulaw = reader.code == RAW_ULAW;
    return read_raw_header(reader, magic, 1, ulaw ? -8 : 8, 1);
}

int raw16_read_header(SampleReader& reader, uint32_t magic) {
    return read_raw_header(reader, magic, 1, 16, 2);
}

int raw_stereo_read_header(SampleReader& reader, uint32_t magic) {
    return read_raw_header(reader, magic, 2, 16, 4);
}

int raw8_write_header(SampleWriter& writer, SampleFileType) {
    writer.info.bits = 8;
    return 1;
}

int raw16_write_header(SampleWriter& writer, SampleFileType) {
    writer.info.bits = 16;
    return 1;
}

int raw_ulaw_write_header(SampleWriter& writer, SampleFileType) {
    writer.info.bits = -8;
    return 1;
}

int raw_finish(SampleWriter&) {
    return 1;
}
