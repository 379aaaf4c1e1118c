// The combiner's packet reader on arbitrary side-info streams.
#include <cstdint>
#include <cstdio>

#include "mp3_combiner/side_info_packets.h"
#include "tools/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::FILE* stream = open_fuzz_input(data, size);
    if (stream == nullptr) return 0;
    PacketReaderState state;
    static uint8_t buffer[PACKET_BUFFER_SIZE];
    // The bound allows size + 1 calls at most, so an empty input still gets one read and the run
    // ends even if the stream never reports its end.
    for (size_t frames = 0; frames <= size; ++frames) {
        const int stored = read_packets_for_frame(stream, buffer, state);
        if (stored < 0 || stored > MAX_PACKET_LENGTH * MAX_PACKETS_PER_FRAME) __builtin_trap();
        if (std::feof(stream)) break;
    }
    std::fclose(stream);
    return 0;
}
