// Every sample-file reader on arbitrary bytes: the first byte picks the code
// (its value modulo 15: 0..13 explicit, 14 detection) and the stream (an odd
// quotient: one that cannot seek, as a pipe), the rest is the file.
#include <cstdint>
#include <cstdio>

#include "sample_file/sample_file.h"
#include "tools/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SampleReader reader;
    if (size < 1) return 0;
    const SampleFileType type = data[0] % (DETECT + 1);
    const bool pipe = (data[0] / (DETECT + 1)) % 2 == 1;
    std::FILE* file = pipe ? open_fuzz_pipe(data + 1, size - 1) : open_fuzz_input(data + 1, size - 1);
    if (file == nullptr) return 0;
    const SampleInfo* info = nullptr;
    if (type == DETECT) {
        if (sample_reader_open(reader, file) == ZELTO_OK) info = &reader.info;
    } else if (size >= 5) {
        // The caller has taken the magic number from the stream.
        uint8_t magic_bytes[4];
        if (std::fread(magic_bytes, 1, 4, file) != 4) __builtin_trap();
        const uint32_t magic = uint32_t(data[1]) << 24 | uint32_t(data[2]) << 16 |
                               uint32_t(data[3]) << 8 | data[4];
        if (sample_reader_open_as(reader, file, type, magic) == ZELTO_OK) info = &reader.info;
    }
    if (info != nullptr) {
        // An accepted file has frames of at least one sample of a known
        // coding, or (a RIFF walk that its size ends before any format chunk)
        // no format at all: no channels, no rate, which every caller refuses.
        const int32_t bits = info->bits;
        const bool known = info->channels >= 1 &&
                           (bits == 8 || bits == 16 || bits == 24 || bits == 32 || bits == 64 ||
                            bits == -8);
        const bool no_format = info->channels == 0 && info->rate == 0;
        if (!known && !no_format) __builtin_trap();
        int16_t samples[64];
        // The file holds at most `size` samples of any coding; more is a fault.
        size_t total = 0;
        int got;
        do {
            got = sample_read_16(reader, samples, 64);
            total += size_t(got);
            if (total > 2 * size + 64) __builtin_trap();
        } while (got == 64);
        // After a short result the data stays over.
        if (sample_read_16(reader, samples, 64) != 0) __builtin_trap();
        // A header-less file gives every whole sample once, from the first
        // byte on (reading many samples at a time, the samples of a last
        // partial frame too), and on a stream that seeks knows its frames.
        const bool wide = type == RAW_U16_BE || type == RAW_S16_BE || type == RAW_S16_LE_STEREO;
        const bool headerless = type <= RAW_S16_BE || type == RAW_ULAW || type == RAW_S16_LE_STEREO;
        if (headerless) {
            const size_t bytes = size - 1;
            const size_t frame_bytes = (wide ? 2 : 1) * size_t(info->channels);
            if (total != bytes / (wide ? 2 : 1)) __builtin_trap();
            if (info->length != (pipe ? -1 : int32_t(bytes / frame_bytes))) __builtin_trap();
        }
    }
    std::fclose(file);
    return 0;
}
