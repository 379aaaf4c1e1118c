/*
 * Decodes side-info packets from a file or a memory buffer through one templated path. The first
 * byte picks the packet kind: the first sync byte leads to absolute values, any other to
 * differences added to what the record already holds. The record is thus the only memory between
 * calls, so packets must be read in stream order. A packet's body is first copied into a bit
 * reader, then its fields are taken in the order the writer puts them.
 */
#include "side_info/side_info_reader.h"

#include <algorithm>

#include "side_info/bit_reader.h"
#include "side_info/delta_code.h"
#include "side_info/packet_format.h"

namespace {

// Tone position differences use this table at every quantization; level differences use the table
// of the record's quantization.
inline constexpr int TONE_POS_TABLE = 2;
// Level sums are kept modulo this scale, whatever the quantization: 48 codes of step 4, 96 of step
// 2 or 192 of step 1 all span it.
inline constexpr int LEVEL_SCALE = 192;

// The two sources a packet is read from. get() gives the next byte, or -1
// when the source has none; it consumes only the bytes it gives.
struct FileSource {
    std::FILE* stream;
    int get() { return std::getc(stream); }
};

struct MemorySource {
    // A reference, so that reading moves the caller's own position and the next call starts at the
    // next packet.
    SideInfoBytes& bytes;
    int get() { return bytes.position < bytes.size ? bytes.data[bytes.position++] : -1; }
};

// A byte the source cannot supply reads as all ones.
template <class Source>
int next_byte(Source& source) {
    const int b = source.get();
    return b < 0 ? 0xFF : b;
}

template <class Source>
void read_into(Source& stream, PacketBitReader& r, int count) {
    for (int i = 0; i < count; ++i) {
        const int b = next_byte(stream);
        // Bytes past the parsing buffer are still taken from the source but dropped, so a long
        // packet neither overruns the buffer nor leaves the stream inside itself.
        if (i < PACKET_PARSING_BYTES) r.bytes[i] = static_cast<uint8_t>(b);
    }
}

// Brings any sum into 0..191. C++ remainders keep the sign of the dividend, so negatives are
// mirrored first: -5 gives 191 - (196 % 192) = 187, and -1 gives 191.
int32_t wrap192(int64_t v) {
    if (v >= 0) return static_cast<int32_t>(v % LEVEL_SCALE);
    return static_cast<int32_t>(LEVEL_SCALE - 1 - (LEVEL_SCALE - 1 - v) % LEVEL_SCALE);
}

// Scale units per code unit: 4, 2 or 1 for quantization 0, 1 or 2. The caller must have checked
// the range, since a negative shift count is undefined.
int step_for(int quantization) {
    return 4 >> quantization;
}

void read_transient_and_tones(PacketBitReader& r, BandParams& p) {
    p.transient = static_cast<int32_t>(get_bits(r, 1));
    // The slot is present only with a transient; otherwise the record keeps the slot of an earlier
    // packet.
    if (p.transient != 0) p.transient_slot = static_cast<int32_t>(get_bits(r, 2));
    for (int32_t& on : p.tone_on)
        on = static_cast<int32_t>(get_bits(r, 1));
}

// Runs over both channels, even one the packet did not code, so no level from a packet with more
// bands survives above band_count.
void clear_uncoded_bands(BandParams& p) {
    for (auto& levels : p.band_level)
        for (int j = std::max(p.band_count, 0); j < NOISE_BANDS; ++j)
            levels[j] = 0;
}

template <class Source>
zelto_status read_configuration(Source& stream, BandParams& p) {
    // The first sync byte is read; all three others are consumed before
    // they are judged.
    int sync[PACKET_SYNC_BYTES - 1];
    for (int& b : sync)
        b = next_byte(stream);
    for (int i = 0; i < PACKET_SYNC_BYTES - 1; ++i)
        if (sync[i] != PACKET_SYNC[i + 1]) return ZELTO_PACKET_REJECTED;
    const int length_byte = next_byte(stream);
    p.reserved = length_byte >> 6;
    p.config_length = packet_length_field(static_cast<std::uint8_t>(length_byte));
    if (p.config_length < CONFIG_HEADER_BYTES) return ZELTO_PACKET_REJECTED;

    PacketBitReader r;
    // The length counts from the first sync byte, and the header bytes are already consumed: a
    // length of 20 leaves 15 to read here.
    read_into(stream, r, p.config_length - CONFIG_HEADER_BYTES);
    // The whole packet is consumed before its configuration is judged, so a
    // refused one leaves the stream at the next packet.
    const int band_count = static_cast<int>(get_bits(r, 3));
    const int quantization = static_cast<int>(get_bits(r, 2));
    const int channels = static_cast<int>(get_bits(r, 3));
    // Judged on locals before the record is assigned, so that a refusal keeps the values later
    // change packets build on. The limit on channels also bounds the array index below.
    if (quantization >= DELTA_TABLES || channels > MAX_CHANNELS) return ZELTO_PACKET_REJECTED;

    p.band_count = band_count;
    p.quantization = quantization;
    p.level_step = step_for(quantization);
    p.channels = channels;
    p.block_mode = static_cast<int32_t>(get_bits(r, 2));
    read_transient_and_tones(r, p);
    for (int k = 0; k < TONE_SLOTS; ++k)
        p.tone_pos[k] = p.tone_on[k] != 0 ? static_cast<int32_t>(get_bits(r, 7)) : 0;
    // Each finer quantization halves the step and so needs one more bit per code: 6, 7 or 8.
    const int code_bits = 6 + quantization;
    for (int c = 0; c < channels; ++c) {
        for (int k = 0; k < TONE_SLOTS; ++k)
            p.tone_level[c][k] =
                p.tone_on[k] != 0 ? static_cast<int32_t>(get_bits(r, code_bits)) * p.level_step : 0;
        for (int j = 0; j < band_count; ++j)
            p.band_level[c][j] = static_cast<int32_t>(get_bits(r, code_bits)) * p.level_step;
    }
    clear_uncoded_bands(p);
    p.packet_counter = SEQUENCE_AFTER_CONFIG;
    return ZELTO_OK;
}

template <class Source>
zelto_status read_change(Source& stream, BandParams& p, int first) {
    if (packet_sequence(static_cast<std::uint8_t>(first)) != p.packet_counter)
        return ZELTO_PACKET_REJECTED;
    const int length = packet_length_field(static_cast<std::uint8_t>(first));
    // Only a configuration packet sets what a change packet is decoded with;
    // a record that never saw one valid is refused rather than read past.
    if (length == 0 || p.quantization < 0 || p.quantization >= DELTA_TABLES)
        return ZELTO_PACKET_REJECTED;

    PacketBitReader r;
    read_into(stream, r, length - 1);
    read_transient_and_tones(r, p);
    // The unsigned sum and mask wrap modulo 128, also for negative differences: 120 plus 20 gives
    // 140, stored as 12. A tone that is off has no code in the packet and keeps its old position
    // as the base for its return.
    for (int k = 0; k < TONE_SLOTS; ++k)
        if (p.tone_on[k] != 0)
            p.tone_pos[k] =
                static_cast<int32_t>((static_cast<uint32_t>(p.tone_pos[k]) +
                                      static_cast<uint32_t>(get_delta(r, TONE_POS_TABLE))) &
                                     127u);
    // The record is the caller's, so its counts are clamped to the array sizes before they serve
    // as loop limits.
    const int channels = std::clamp(p.channels, 0, MAX_CHANNELS);
    const int bands = std::clamp(p.band_count, 0, NOISE_BANDS);
    // Held in 64 bits so that the product and the sum below are computed wide, before the wrap
    // narrows them.
    const int64_t step = p.level_step;
    for (int c = 0; c < channels; ++c) {
        // Differences are in code units and scaled before adding: at quantization 0, level 188
        // with a difference of 2 gives 196, which wraps to 4. A silent tone drops to 0, so its
        // next difference is its whole level.
        for (int k = 0; k < TONE_SLOTS; ++k)
            p.tone_level[c][k] =
                p.tone_on[k] != 0
                    ? wrap192(p.tone_level[c][k] + get_delta(r, p.quantization) * step)
                    : 0;
        for (int j = 0; j < bands; ++j)
            p.band_level[c][j] = wrap192(p.band_level[c][j] + get_delta(r, p.quantization) * step);
    }
    clear_uncoded_bands(p);
    // Advanced only once the packet is accepted; a refused one leaves the same number expected.
    p.packet_counter = next_sequence(p.packet_counter);
    return ZELTO_OK;
}

template <class Source>
zelto_status read_packet(Source& stream, BandParams& params) {
    const int first = next_byte(stream);
    if (first == PACKET_SYNC[0]) return read_configuration(stream, params);
    return read_change(stream, params, first);
}

} // namespace

zelto_status read_side_info(std::FILE* stream, BandParams& params) {
    FileSource source{stream};
    return read_packet(source, params);
}

zelto_status read_side_info_bytes(SideInfoBytes& bytes, BandParams& params) {
    MemorySource source{bytes};
    return read_packet(source, params);
}
