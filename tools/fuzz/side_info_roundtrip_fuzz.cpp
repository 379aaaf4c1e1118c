// The side-info writer and reader against each other: the fuzzer's bytes
// become a run of blocks (30 bytes each), which are written as one stream and
// read back; every value the stream carries must come back as sent, levels
// clamped to the quantizer's range and scaled by its step.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "side_info/band_params.h"
#include "side_info/side_info_reader.h"
#include "side_info/side_info_writer.h"

namespace {

constexpr size_t BLOCK_BYTES = 30;

// Fills the carried fields of `p` from one block's bytes; the layout fields
// change only with a configuration packet.
void set_block(BandParams& p, const uint8_t* b, bool configuration) {
    if (configuration) {
        p.channels = 1 + ((b[0] >> 1) & 1);
        p.band_count = (b[0] >> 2) & 7;
        p.quantization = ((b[0] >> 5) & 3) % 3;
        p.block_mode = b[0] >> 7;
    }
    p.transient = (b[1] & 1) != 0 ? 1 + 2 * ((b[1] >> 7) & 1) : 0;
    p.transient_slot = (b[1] >> 1) & 3;
    for (int k = 0; k < TONE_SLOTS; ++k) {
        p.tone_on[k] = (b[1] >> (3 + k)) & 1;
        p.tone_pos[k] = b[2 + k] & 127;
    }
    for (int c = 0; c < MAX_CHANNELS; ++c) {
        for (int k = 0; k < TONE_SLOTS; ++k)
            p.tone_level[c][k] = b[6 + 4 * c + k];
        for (int j = 0; j < NOISE_BANDS; ++j)
            p.band_level[c][j] = b[14 + 8 * c + j];
    }
}

// What the reader must hold after the block `sent`, given what it held before.
BandParams expected_after(const BandParams& sent, const BandParams& before, bool configuration) {
    BandParams e = before;
    const int top = (48 << sent.quantization) - 1;
    const int step = 4 >> sent.quantization;
    e.channels = sent.channels;
    e.band_count = sent.band_count;
    e.quantization = sent.quantization;
    e.block_mode = configuration ? sent.block_mode : before.block_mode;
    e.transient = sent.transient != 0;
    if (e.transient != 0) e.transient_slot = sent.transient_slot;
    for (int k = 0; k < TONE_SLOTS; ++k) {
        e.tone_on[k] = sent.tone_on[k];
        if (sent.tone_on[k] != 0)
            e.tone_pos[k] = sent.tone_pos[k];
        else if (configuration)
            e.tone_pos[k] = 0;
    }
    for (int c = 0; c < sent.channels; ++c) {
        for (int k = 0; k < TONE_SLOTS; ++k)
            e.tone_level[c][k] = sent.tone_on[k] != 0 ? std::min(sent.tone_level[c][k], top) * step : 0;
        for (int j = 0; j < NOISE_BANDS; ++j)
            e.band_level[c][j] = j < sent.band_count ? std::min(sent.band_level[c][j], top) * step : 0;
    }
    return e;
}

bool same_carried_fields(const BandParams& a, const BandParams& b) {
    bool same = a.channels == b.channels && a.band_count == b.band_count &&
                a.quantization == b.quantization && a.block_mode == b.block_mode &&
                a.transient == b.transient && a.transient_slot == b.transient_slot;
    for (int k = 0; k < TONE_SLOTS; ++k)
        same = same && a.tone_on[k] == b.tone_on[k] && a.tone_pos[k] == b.tone_pos[k];
    for (int c = 0; c < a.channels && c < MAX_CHANNELS; ++c) {
        for (int k = 0; k < TONE_SLOTS; ++k)
            same = same && a.tone_level[c][k] == b.tone_level[c][k];
        for (int j = 0; j < NOISE_BANDS; ++j)
            same = same && a.band_level[c][j] == b.band_level[c][j];
    }
    return same;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const size_t blocks = size / BLOCK_BYTES;
    if (blocks == 0) return 0;
    char* stream_bytes = nullptr;
    size_t stream_size = 0;
    std::FILE* out = open_memstream(&stream_bytes, &stream_size);
    if (out == nullptr) return 0;

    // Write every block; bit 0 of a block's first byte asks for a
    // configuration packet (the first block always is one).
    BandParams writer{};
    std::vector<BandParams> sent(blocks);
    std::vector<bool> configuration(blocks);
    for (size_t i = 0; i < blocks; ++i) {
        const uint8_t* b = data + i * BLOCK_BYTES;
        configuration[i] = i == 0 || (b[0] & 1) != 0;
        set_block(writer, b, configuration[i]);
        sent[i] = writer;
        if (write_side_info(out, writer, configuration[i] ? 1 : 0) != 0) __builtin_trap();
    }
    std::fclose(out);

    std::FILE* in = fmemopen(stream_bytes, stream_size, "rb");
    if (in != nullptr) {
        BandParams reader{};
        BandParams expected{};
        for (size_t i = 0; i < blocks; ++i) {
            expected = expected_after(sent[i], expected, configuration[i]);
            if (read_side_info(in, reader) != 0) __builtin_trap();
            if (!same_carried_fields(reader, expected)) __builtin_trap();
        }
        // The stream ends where the last packet does.
        if (std::fgetc(in) != EOF) __builtin_trap();
        std::fclose(in);
    }
    std::free(stream_bytes);
    return 0;
}
