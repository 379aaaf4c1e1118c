// The per-block parameter record of the side-info stream.
//
// The encoder fills one BandParams per block, the stream writer codes it, the
// stream reader fills one for the decoder. The first group of fields is what
// the stream carries; the second is coder state kept in the same record.
// Levels are code units (0 .. L-1) on the writer's side and the 0..191 level
// scale on the reader's side. At most two channels.
#pragma once

#include <cstdint>
#include <type_traits>

inline constexpr int MAX_CHANNELS = 2;
inline constexpr int TONE_SLOTS = 4;
inline constexpr int NOISE_BANDS = 8;

struct BandParams {
    // Carried by the stream.
    int32_t transient;      // 0 none, 1 onset, 3 decay; 0 or 1 after reading
    int32_t transient_slot; // quarter of the block holding the transient, 0..3
    int32_t channels;       // 1..2
    int32_t tone_on[TONE_SLOTS];
    int32_t tone_pos[TONE_SLOTS]; // 0..127: the tone sits at (128 + pos) * fs / 512
    int32_t tone_level[MAX_CHANNELS][TONE_SLOTS];
    int32_t band_level[MAX_CHANNELS][NOISE_BANDS]; // band j: (8 + j) .. (9 + j) * fs / 32
    int32_t reserved;     // 0..3; the encoder sends 0
    int32_t band_count;   // 0..7 bands coded per channel
    int32_t quantization; // 0..2 level resolution code
    int32_t block_mode;   // 0: 576-sample blocks, nonzero: 384

    // Coder state.
    int32_t prev_tone_on[TONE_SLOTS];                   // writer: tone_on as last written
    int32_t prev_tone_pos[TONE_SLOTS];                  // writer: last position sent per slot
    int32_t prev_tone_level[MAX_CHANNELS][TONE_SLOTS];  // writer: last tone code, 0 when off
    int32_t prev_band_level[MAX_CHANNELS][NOISE_BANDS]; // writer: last band code
    int32_t level_step;     // reader: code units to level scale, 1, 2 or 4
    int32_t packet_counter; // sequence number of the next change packet, 0..2
    int32_t config_length;  // reader: length byte of the last configuration packet
};

// Plain 32-bit fields in the order above, nothing else: zero-initialisation
// is the start state of writer and reader alike.
static_assert(std::is_trivially_copyable_v<BandParams> && std::is_standard_layout_v<BandParams>);
static_assert(sizeof(BandParams) == 74 * sizeof(int32_t));
