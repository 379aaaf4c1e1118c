// Conversion of a 48 kHz source to 32 kHz: an anti-alias low-pass at 48 kHz,
// then two outputs for every three inputs, alternately a plain sample and a
// half-sample interpolation.
#pragma once

#include "encoder/simd_lanes.h"
#include "side_info/band_params.h"

inline constexpr int RESAMPLE_48K_STAGE1_RING = 101;
inline constexpr int RESAMPLE_48K_STAGE2_RING = 20;

// Every ring keeps each value twice so the filters read contiguous memory;
// both channels sit side by side in each entry.
struct Resample48kState {
    ChannelPair stage1[2 * RESAMPLE_48K_STAGE1_RING];
    ChannelPair stage2[2 * RESAMPLE_48K_STAGE2_RING];
    int stage1_index; // 0..100
    int stage2_index; // 0..19
    int phase;        // 0..2; 1 at the start
};

// Clears the rings and sets the phase to 1.
void resample_48k_init(Resample48kState& state);

// Takes one 48 kHz frame (channels 1 or 2). Returns 1 when `frame` now holds
// one 32 kHz frame, 0 when none is ready (the frame then holds a value the
// caller discards). The first call returns 0, the next two 1.
int resample_48k_to_32k(Resample48kState& state, int channels, double* frame);
