// Conversion of a 44.1 kHz source to 32 kHz: an anti-alias low-pass at
// 44.1 kHz, three half-sample interpolations up to eight times the rate, and
// a linear interpolation between two of those values, clocked by an integer
// accumulator (352800 * 65536 / 722534, about 32000.018 outputs a second).
#pragma once

#include <cstdint>

#include "encoder/simd_lanes.h"
#include "side_info/band_params.h"

inline constexpr int RESAMPLE_44K_STAGE1_RING = 81;
inline constexpr int RESAMPLE_44K_RING_A = 20; // at 44.1 kHz
inline constexpr int RESAMPLE_44K_RING_B = 8;  // twice the rate
inline constexpr int RESAMPLE_44K_RING_C = 6;  // four times the rate
inline constexpr int32_t RESAMPLE_44K_CLOCK_START = -707784;
inline constexpr int32_t RESAMPLE_44K_CLOCK_STEP = 65536;    // per eighth of an input frame
inline constexpr int32_t RESAMPLE_44K_CLOCK_PERIOD = 722534; // per output frame

// Every ring keeps each value twice so the filters read contiguous memory;
// both channels sit side by side in each entry.
struct Resample44kState {
    ChannelPair stage1[2 * RESAMPLE_44K_STAGE1_RING];
    ChannelPair ring_a[2 * RESAMPLE_44K_RING_A];
    ChannelPair ring_b[2 * RESAMPLE_44K_RING_B];
    ChannelPair ring_c[2 * RESAMPLE_44K_RING_C];
    ChannelPair pair[2]; // eight-times-rate values around the output
    int stage1_index;             // 0..80
    int a_index;                  // 0..19
    int b_index;                  // 0..7
    int c_index;                  // 0..5
    int pair_count;               // 0..1
    int32_t clock;                // accumulator, RESAMPLE_44K_CLOCK_START at the start
};

// Clears the rings and the pair and sets the accumulator to its start value.
void resample_44k_init(Resample44kState& state);

// Takes one 44.1 kHz frame (channels 1 or 2). Returns 1 when `frame` now
// holds one 32 kHz frame, 0 when none is ready (the frame then holds a value
// the caller discards). At most one output per call; the first comes from
// the second call.
int resample_44k_to_32k(Resample44kState& state, int channels, double* frame);
