// Every sample-file reader on arbitrary bytes: the first byte picks the code
// (0..13 explicit, 14 detection), the rest is the file.
#include <cstdint>
#include <cstdio>

#include "sample_file/sample_file.h"
#include "tools/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const SampleFileType type = data[0] % (DETECT + 1);
    std::FILE* file = open_fuzz_input(data + 1, size - 1);
    if (file == nullptr) return 0;
    const SampleInfo* info = nullptr;
    if (type == DETECT) {
        info = sample_reader_open(file);
    } else if (size >= 5) {
        std::fseek(file, 4, SEEK_SET);
        const uint32_t magic = uint32_t(data[1]) << 24 | uint32_t(data[2]) << 16 |
                               uint32_t(data[3]) << 8 | data[4];
        info = sample_reader_open_as(file, type, magic);
    }
    if (info != nullptr) {
        // An accepted file has frames of at least one sample of a known
        // coding, or (a RIFF walk that its size ends before any format chunk)
        // no format at all: no channels, no rate, which every caller refuses.
        const int32_t bits = info->bits;
        const bool known = info->channels >= 1 && (bits == 8 || bits == 16 || bits == 32 || bits == -8);
        const bool no_format = info->channels == 0 && info->rate == 0;
        if (!known && !no_format) __builtin_trap();
        int16_t samples[64];
        // The file holds at most `size` samples of any coding; more is a fault.
        size_t total = 0;
        int got;
        while ((got = sample_read_16(samples, 64)) > 0) {
            total += size_t(got);
            if (total > 2 * size + 64) __builtin_trap();
        }
    }
    std::fclose(file);
    return 0;
}
