/*
 * Builds side-info packets in a bit buffer and, on request, copies them to a file. A configuration
 * packet carries absolute values and stores what it sent in the prev_* fields; a change packet
 * carries differences from those fields and then updates them. They must stay equal to what a
 * reader holds, in code units, so clamping comes before coding and the field order matches the
 * reader's. One shared packing call serves both the in-memory and the file output.
 */
#include "side_info/side_info_writer.h"

#include <algorithm>
#include <cmath>

#include "side_info/bit_writer.h"
#include "side_info/delta_code.h"
#include "side_info/packet_format.h"

namespace {

inline constexpr int TONE_POS_BITS = 7;
inline constexpr int TONE_POS_TABLE = 2;

// The record holds two channels and eight bands whatever the fields say.
int coded_channels(const BandParams& p) {
    return std::clamp(p.channels, 0, MAX_CHANNELS);
}
int coded_bands(const BandParams& p) {
    return std::clamp(p.band_count, 0, NOISE_BANDS);
}

void put_transient_and_tones(PacketBitWriter& w, const BandParams& p) {
    put_bits(w, p.transient != 0 ? 1 : 0, 1);
    // Written under the same condition as the reader tests, since an extra or absent slot would
    // shift all later bits.
    if (p.transient != 0) put_bits(w, static_cast<uint32_t>(p.transient_slot), 2);
    for (int k = 0; k < TONE_SLOTS; ++k)
        put_bits(w, p.tone_on[k] != 0 ? 1 : 0, 1);
}

bool configuration_refused(const BandParams& p) {
    return p.quantization < 0 || p.quantization > 2;
}

// Fills `w` (cleared) with a configuration packet; false when refused.
bool pack_configuration(BandParams& p, PacketBitWriter& w) {
    if (configuration_refused(p)) return false;
    // The highest code this quantization can carry, such as 47 of 48 levels at quantization 0.
    const int top = delta_code_levels(p.quantization) - 1;
    for (int k = 0; k < TONE_SLOTS; ++k) {
        // A tone that is off is remembered at position 0, which is also what the reader stores for
        // it after a configuration packet. Both sides thus share a base when the tone comes on
        // later.
        p.prev_tone_pos[k] = p.tone_on[k] != 0 ? p.tone_pos[k] : 0;
        p.prev_tone_on[k] = p.tone_on[k];
    }
    const int channels = coded_channels(p);
    // The clamped copies are both what is sent below and what later differences start from. Taking
    // differences from the unclamped levels instead would leave the reader off by the amount cut.
    for (int c = 0; c < channels; ++c) {
        for (int k = 0; k < TONE_SLOTS; ++k)
            p.prev_tone_level[c][k] = p.tone_on[k] != 0 ? std::min(p.tone_level[c][k], top) : 0;
        for (int j = 0; j < NOISE_BANDS; ++j)
            p.prev_band_level[c][j] = std::min(p.band_level[c][j], top);
    }

    for (std::uint8_t sync : PACKET_SYNC)
        put_bits(w, sync, 8);
    put_bits(w, 0, 2); // reserved
    put_bits(w, 0, 6); // length, filled in below
    put_bits(w, static_cast<uint32_t>(p.band_count), 3);
    put_bits(w, static_cast<uint32_t>(p.quantization), 2);
    put_bits(w, static_cast<uint32_t>(p.channels), 3);
    put_bits(w, static_cast<uint32_t>(p.block_mode), 2);
    put_transient_and_tones(w, p);
    for (int k = 0; k < TONE_SLOTS; ++k)
        if (p.tone_on[k] != 0)
            put_bits(w, static_cast<uint32_t>(p.prev_tone_pos[k]), TONE_POS_BITS);
    // Must equal the reader's width. Codes go out unscaled; the reader multiplies them by its
    // level step.
    const int code_bits = 6 + p.quantization;
    const int bands = coded_bands(p);
    for (int c = 0; c < channels; ++c) {
        for (int k = 0; k < TONE_SLOTS; ++k)
            if (p.tone_on[k] != 0)
                put_bits(w, static_cast<uint32_t>(p.prev_tone_level[c][k]), code_bits);
        for (int j = 0; j < bands; ++j)
            put_bits(w, static_cast<uint32_t>(p.prev_band_level[c][j]), code_bits);
    }
    // The length is known only when all fields are in. OR-ing it works because the field was put
    // as zero, and it leaves the two reserved bits above it alone.
    w.bytes[CONFIG_LENGTH_BYTE] |= static_cast<uint8_t>(packet_bytes(w) & PACKET_LENGTH_MASK);
    p.packet_counter = SEQUENCE_AFTER_CONFIG;
    return true;
}

// Fills `w` (cleared) with a change packet; false when refused.
bool pack_change(BandParams& p, PacketBitWriter& w) {
    // Such a quantization got its configuration packet refused: no reader
    // could decode change packets after it, and no table exists.
    if (p.quantization < 0 || p.quantization >= DELTA_TABLES) return false;
    const int table = p.quantization;
    const int top = delta_code_levels(table) - 1;
    const int channels = coded_channels(p);
    const int bands = coded_bands(p);
    // Clamped before any difference is taken, so that the values remembered afterwards are ones
    // the reader can reach.
    for (int c = 0; c < channels; ++c) {
        for (int32_t& level : p.tone_level[c])
            level = std::min(level, top);
        for (int32_t& level : p.band_level[c])
            level = std::min(level, top);
    }

    put_bits(w, static_cast<uint32_t>(p.packet_counter), 2);
    put_bits(w, 0, 6); // length, filled in below
    put_transient_and_tones(w, p);
    for (int k = 0; k < TONE_SLOTS; ++k) {
        if (p.tone_on[k] != 0) {
            // Positions wrap by 128 here only; the table's own wrap is by its 192.
            int64_t d = int64_t{p.tone_pos[k]} - p.prev_tone_pos[k];
            // Folds a difference of 0..127 positions into the table's range, -96..95. Going from
            // 120 to 12 gives -108, sent as 20, and the reader computes 140 & 127 = 12. Left to
            // the table's wrap by 192, it would become 84 and land on 76.
            if (d >= 96)
                d -= 128;
            else if (d < -96)
                d += 128;
            put_delta(w, d, TONE_POS_TABLE);
            // Updated only for a tone that is on: the reader also holds the position of a silent
            // tone, so both restart from the same one.
            p.prev_tone_pos[k] = p.tone_pos[k];
        }
        p.prev_tone_on[k] = p.tone_on[k];
    }
    for (int c = 0; c < channels; ++c) {
        for (int k = 0; k < TONE_SLOTS; ++k) {
            if (p.tone_on[k] != 0) {
                // A jump needs no special case, since the reader wraps its sum: at quantization 0,
                // going from code 47 to 1 is -46, and 188 - 184 = 4 is code 1 in reader units.
                put_delta(w, int64_t{p.tone_level[c][k]} - p.prev_tone_level[c][k], table);
                p.prev_tone_level[c][k] = p.tone_level[c][k];
            } else {
                // The reader zeroes the level of a silent tone too, so when it returns, the
                // difference is taken from 0.
                p.prev_tone_level[c][k] = 0;
            }
        }
        for (int j = 0; j < bands; ++j) {
            put_delta(w, int64_t{p.band_level[c][j]} - p.prev_band_level[c][j], table);
            p.prev_band_level[c][j] = p.band_level[c][j];
        }
    }
    // A change packet has no sync bytes, so its length shares the first byte with the sequence
    // number, which the OR preserves.
    w.bytes[0] |= static_cast<uint8_t>(packet_bytes(w) & PACKET_LENGTH_MASK);
    p.packet_counter = next_sequence(p.packet_counter);
    return true;
}

} // namespace

int pack_side_info(BandParams& params, int configuration, PacketBitWriter& packet) {
    // Starts from an empty packet, because a reused one would still hold the earlier bits and
    // length.
    packet = PacketBitWriter{};
    const bool packed = configuration != 0 ? pack_configuration(params, packet) : pack_change(params, packet);
    return packed ? packet_bytes(packet) : -1;
}

int write_side_info(std::FILE* stream, BandParams& params, int configuration, long* bytes_written) {
    PacketBitWriter w;
    // The record already counts the packet as sent after this call, and a failing stream below
    // does not roll that back.
    const int length = pack_side_info(params, configuration, w);
    if (length < 0) {
        if (configuration != 0)
            std::fprintf(stderr, "Quantization value is wrong: %d (should be 1..3)\n", params.quantization);
        return -1;
    }
    // Byte by byte: a byte the stream refuses ends the packet silently.
    for (int i = 0; i < length; ++i)
        if (std::fputc(w.bytes[i], stream) == EOF) break;
    if (bytes_written != nullptr) *bytes_written += length;
    return 0;
}

// Halves round up: x = 3 in mode 0 gives floor(1.5 + 0.5) = 2. The result has no upper limit here:
// x = 100 in mode 0 gives 50, which packing at quantization 0 cuts to 47.
int quantize_level(double x, int mode) {
    double f = 0.0;
    switch (mode) {
    case 0:
        f = 0.5;
        break;
    case 1:
        f = 1.0;
        break;
    case 2:
        f = 2.0;
        break;
    default:
        return -1;
    }
    return static_cast<int>(std::floor(f * x + 0.5));
}
