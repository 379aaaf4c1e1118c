// The side-info reader on arbitrary streams, packet after packet, as the
// decoder reads them; every field it leaves must lie in its documented range,
// and the in-memory form must read exactly as the file form does (the same
// status, record and bytes consumed at every step).
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "side_info/band_params.h"
#include "side_info/side_info_reader.h"
#include "tools/fuzz/fuzz_input.h"

namespace {

void check_ranges(const BandParams& p) {
    bool ok = p.channels >= 0 && p.channels <= MAX_CHANNELS && p.band_count >= 0 &&
              p.band_count <= 7 && p.transient_slot >= 0 && p.transient_slot <= 3;
    for (int k = 0; k < TONE_SLOTS; ++k) ok = ok && p.tone_pos[k] >= 0 && p.tone_pos[k] <= 127;
    for (int c = 0; c < MAX_CHANNELS; ++c) {
        for (int j = p.band_count; j < NOISE_BANDS; ++j) ok = ok && p.band_level[c][j] == 0;
    }
    if (!ok) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::FILE* stream = open_fuzz_input(data, size);
    if (stream == nullptr) return 0;
    BandParams params{};
    BandParams from_memory{};
    SideInfoBytes bytes{data, size, 0};
    const long start = std::ftell(stream); // an empty input's stream starts at its end
    // Each read consumes at least one byte until the end; one more read
    // there must still be safe.
    for (size_t reads = 0; reads <= size; ++reads) {
        const int result = read_side_info(stream, params);
        if (result != ZELTO_OK && result != ZELTO_PACKET_REJECTED) __builtin_trap();
        if (result == ZELTO_OK) check_ranges(params);
        if (read_side_info_bytes(bytes, from_memory) != result) __builtin_trap();
        if (std::memcmp(&params, &from_memory, sizeof params) != 0) __builtin_trap();
        const long consumed = std::ftell(stream);
        if (consumed >= start && static_cast<size_t>(consumed - start) != bytes.position) __builtin_trap();
        if (std::feof(stream)) break;
    }
    std::fclose(stream);
    return 0;
}
