// The Layer III frame parser with its copy tap on arbitrary byte streams.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "mp3_combiner/mp3_parser.h"
#include "tools/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemorySource source{data, size, 0};
    Mp3Stream* stream = mp3_open(read_memory, &source, {std::malloc, std::free});
    if (stream == nullptr) return 0;
    static uint8_t copy[4096];
    // Every parsed frame consumes at least its header.
    for (size_t frames = 0; frames <= size / 4 + 1; ++frames) {
        bits_copy_start(stream->main_data, copy, sizeof copy);
        const int result = mp3_read_frame(stream);
        const int copied = bits_copy_end(stream->main_data);
        if (copied < 0 || copied > int(sizeof copy)) __builtin_trap();
        if (result != 0) break;
    }
    mp3_close(stream);
    return 0;
}
