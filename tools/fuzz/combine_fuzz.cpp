// combine_streams on an arbitrary MP3 stream and side-info stream: the first
// two bytes give the length of the MP3 part, the rest is the side info.
#include <cstdint>
#include <cstdio>

#include "mp3_combiner/combine_streams.h"
#include "tools/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    size_t mp3_size = size_t(data[0]) << 8 | data[1];
    data += 2;
    size -= 2;
    if (mp3_size > size) mp3_size = size;
    std::FILE* mp3 = open_fuzz_input(data, mp3_size);
    std::FILE* side_info = open_fuzz_input(data + mp3_size, size - mp3_size);
    std::FILE* output = std::fopen("/dev/null", "wb");
    if (mp3 != nullptr && side_info != nullptr && output != nullptr)
        combine_streams(mp3, side_info, output);
    if (mp3 != nullptr) std::fclose(mp3);
    if (side_info != nullptr) std::fclose(side_info);
    if (output != nullptr) std::fclose(output);
    return 0;
}
