// The decoder's noise filter bank: splits one white-noise stream into eight
// adjacent bands of equal width, without decimation (every input sample
// yields eight band samples).
//
// Three levels of complementary half-band pairs, dilated by 1, 2 and 4; the
// plus branch of a pair keeps the lower half of what it is given, the minus
// branch the upper half. The block form splits many samples at once with the
// same results to the last bit. The state belongs to the caller; reset it
// before the first use.
#pragma once

inline constexpr int NOISE_BANK_RING = 64; // samples each level's window spans
inline constexpr int NOISE_BANK_BANDS = 8;
inline constexpr int NOISE_BANK_BLOCK = 256; // samples taken in before the histories move

struct NoiseBankState {
    // Per level and ring, the latest values oldest first: the 63 before the
    // current run, then room for a run of new ones. Each ring lies apart, so
    // that neighbouring samples of one ring are filtered side by side.
    static constexpr int LENGTH = NOISE_BANK_RING - 1 + NOISE_BANK_BLOCK;
    alignas(32) double level1[LENGTH];    // the input
    alignas(32) double level2[2][LENGTH]; // the two outputs of level 1
    alignas(32) double level3[4][LENGTH]; // the four outputs of level 2
    int fill;                             // where the next sample goes, shared by all levels

    NoiseBankState() = default;
    NoiseBankState(const NoiseBankState&) = delete;
    NoiseBankState& operator=(const NoiseBankState&) = delete;
};

// Clears the histories. Returns 64, the span of a level's window.
int noise_bank_reset(NoiseBankState& state);

// Takes one input sample from values[0] and replaces values[0..7] with the
// eight band signals in ascending frequency: values[k] holds the k-th eighth
// of the band 0 .. fs/2 of the samples fed in. Each output is clipped to
// -32768..32767 as the interpolators do; the histories keep unclipped values.
void noise_bank_split(NoiseBankState& state, double* values);

// The same for `count` samples in[0 .. count-1]: out[i] gets the bands of in[i].
void noise_bank_split_block(NoiseBankState& state, const double* in,
                            double (*out)[NOISE_BANK_BANDS], int count);

// The same with the bands apart: band j of in[i] goes to out[j * band_stride + i].
void noise_bank_split_bands(NoiseBankState& state, const double* in, double* out, int band_stride,
                            int count);
