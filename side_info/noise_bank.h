// The decoder's noise filter bank: splits one white-noise stream into eight
// adjacent bands of equal width, without decimation (every call takes one
// sample and yields eight).
//
// Three levels of complementary half-band pairs, dilated by 1, 2 and 4; the
// plus branch of a pair keeps the lower half of what it is given, the minus
// branch the upper half. The state belongs to the caller; reset it before the
// first use.
#pragma once

inline constexpr int NOISE_BANK_RING = 64;
inline constexpr int NOISE_BANK_BANDS = 8;

struct NoiseBankState {
    // Rings of the 64 latest values, stored twice in a row; the rings of one
    // level are interleaved per sample so they are filtered side by side.
    alignas(16) double level1[2 * NOISE_BANK_RING];    // the input
    alignas(16) double level2[2 * NOISE_BANK_RING][2]; // the two outputs of level 1
    alignas(16) double level3[2 * NOISE_BANK_RING][4]; // the four outputs of level 2
    int index; // 0..63, shared by all rings

    NoiseBankState() = default;
    NoiseBankState(const NoiseBankState&) = delete;
    NoiseBankState& operator=(const NoiseBankState&) = delete;
};

// Clears the rings and the index. Returns 64, the ring length.
int noise_bank_reset(NoiseBankState& state);

// Takes one input sample from values[0] and replaces values[0..7] with the
// eight band signals in ascending frequency: values[k] holds the k-th eighth
// of the band 0 .. fs/2 of the samples fed in. Each output is clipped to
// -32768..32767 as the interpolators do; the rings keep unclipped values.
void noise_bank_split(NoiseBankState& state, double* values);
