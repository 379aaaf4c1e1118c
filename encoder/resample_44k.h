// Conversion of a 44.1 kHz source to 32 kHz: an anti-alias low-pass at
// 44.1 kHz, three half-sample interpolations up to eight times the rate, and
// a linear interpolation between two of those values, clocked by an integer
// accumulator (352800 * 65536 / 722534, about 32000.018 outputs a second).
#pragma once

#include <cstdint>

#include "encoder/simd_lanes.h"
#include "side_info/band_params.h"

inline constexpr int RESAMPLE_44K_STAGE1_RING = 81; // frames the low-pass reads
inline constexpr int RESAMPLE_44K_RING_A = 20;      // low-pass outputs the first interpolation reads
inline constexpr int RESAMPLE_44K_RING_B = 8;       // values at twice the rate the second reads
inline constexpr int RESAMPLE_44K_RING_C = 6;       // values at four times the rate the third reads
inline constexpr int RESAMPLE_44K_SPAN = 256;       // frames stored between two moves of the histories
// Low-band frames (16 kHz, after the half-band splitter) by which the
// converter delays the low band: measured by cross-correlation of the low
// band against the source resampled by sox.
inline constexpr int RESAMPLE_44K_LOW_BAND_LAG = 18;
inline constexpr int32_t RESAMPLE_44K_CLOCK_START = -707784;
inline constexpr int32_t RESAMPLE_44K_CLOCK_STEP = 65536;    // per eighth of an input frame
inline constexpr int32_t RESAMPLE_44K_CLOCK_PERIOD = 722534; // per output frame

// Each stage keeps its values oldest first in one straight buffer, both
// channels side by side in each entry, so that every filter reads contiguous
// memory, for one value and for a run of neighbouring ones. The older values
// a stage still reads come first; when the buffers are full, those of each
// stage move to the start. Cleared by resample_44k_init; large, so keep it
// in a caller's record rather than copying it.
struct Resample44kState {
    // Source frames (44.1 kHz).
    alignas(32) ChannelPair input[RESAMPLE_44K_STAGE1_RING - 1 + RESAMPLE_44K_SPAN];
    // Low-pass outputs (44.1 kHz).
    alignas(32) ChannelPair ring_a[RESAMPLE_44K_RING_A - 1 + RESAMPLE_44K_SPAN];
    // Twice the rate: the low-pass output 10 frames back, then the one
    // halfway between 10 and 9 frames back.
    alignas(32) ChannelPair ring_b[RESAMPLE_44K_RING_B - 1 + 2 * RESAMPLE_44K_SPAN];
    // Four times the rate, made of ring B in the same way (4 and 3.5 back).
    alignas(32) ChannelPair ring_c[RESAMPLE_44K_RING_C - 1 + 4 * RESAMPLE_44K_SPAN];
    ChannelPair pair_first; // eight-times-rate value of an output whose second value is still to come
    int held;               // frames stored since the last move, 0..RESAMPLE_44K_SPAN
    int pair_count;         // 0..1: whether pair_first waits for its second value
    int32_t clock;          // accumulator, RESAMPLE_44K_CLOCK_START at the start

    Resample44kState() = default;
    Resample44kState(const Resample44kState&) = delete;
    Resample44kState& operator=(const Resample44kState&) = delete;
};

// Clears the buffers and the pair and sets the accumulator to its start value.
void resample_44k_init(Resample44kState& state);

// The scalar reference form of resample_44k_run, one frame per call.
// Takes one 44.1 kHz frame (channels 1 or 2). Returns 1 when `frame` now
// holds one 32 kHz frame, 0 when none is ready (the frame then holds a value
// the caller discards). At most one output per call; the first comes from
// the second call.
int resample_44k_to_32k_scalar(Resample44kState& state, int channels, double* frame);

// The same for `count` consecutive frames, input frame i at in[i * channels]:
// the 32 kHz frames they complete go to out[m * channels], m counting them,
// each bit for bit what resample_44k_to_32k_scalar gives, and their number is
// returned (at most `count`). Neighbouring values share one pass over the
// taps, and only the eight-times-rate values that an output uses are
// computed. `in` and `out` may be the same array. Calls of both kinds may be
// mixed on one state.
int resample_44k_run(Resample44kState& state, int channels, const double* in, int count, double* out);
