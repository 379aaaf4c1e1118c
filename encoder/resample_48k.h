// Conversion of a 48 kHz source to 32 kHz: an anti-alias low-pass at 48 kHz,
// then two outputs for every three inputs, alternately a plain sample and a
// half-sample interpolation.
#pragma once

#include "encoder/simd_lanes.h"
#include "side_info/band_params.h"

// Low-band frames (16 kHz, after the half-band splitter) by which the
// converter delays the low band: measured by cross-correlation of the low
// band against the source resampled by sox.
inline constexpr int RESAMPLE_48K_LOW_BAND_LAG = 19;
inline constexpr int RESAMPLE_48K_STAGE1_RING = 101; // frames the low-pass reads
inline constexpr int RESAMPLE_48K_STAGE2_RING = 20;  // low-pass outputs the interpolation reads
inline constexpr int RESAMPLE_48K_SPAN = 256;        // frames stored between two moves of the histories

// Each stage keeps its values oldest first in one straight buffer, both
// channels side by side in each entry, so that every filter reads contiguous
// memory, for one value and for a run of neighbouring ones. The older values
// a stage still reads come first; when the buffers are full, those of each
// stage move to the start. Cleared by resample_48k_init; large, so keep it
// in a caller's record rather than copying it.
struct Resample48kState {
    alignas(32) ChannelPair stage1[RESAMPLE_48K_STAGE1_RING - 1 + RESAMPLE_48K_SPAN]; // source frames
    alignas(32) ChannelPair stage2[RESAMPLE_48K_STAGE2_RING - 1 + RESAMPLE_48K_SPAN]; // low-pass outputs
    int held;  // frames stored since the last move, 0..RESAMPLE_48K_SPAN
    int phase; // 0..2; 1 at the start

    Resample48kState() = default;
    Resample48kState(const Resample48kState&) = delete;
    Resample48kState& operator=(const Resample48kState&) = delete;
};

// Clears the buffers and sets the phase to 1.
void resample_48k_init(Resample48kState& state);

// The scalar reference form of resample_48k_run, one frame per call.
// Takes one 48 kHz frame (channels 1 or 2). Returns 1 when `frame` now holds
// one 32 kHz frame, 0 when none is ready (the frame then holds a value the
// caller discards). The first call returns 0, the next two 1.
int resample_48k_to_32k_scalar(Resample48kState& state, int channels, double* frame);

// The same for `count` consecutive frames, input frame i at in[i * channels]:
// the 32 kHz frames they complete go to out[m * channels], m counting them,
// each bit for bit what resample_48k_to_32k_scalar gives, and their number is
// returned. Neighbouring low-pass outputs share one pass over the taps. `in`
// and `out` may be the same array. Calls of both kinds may be mixed on one
// state.
int resample_48k_run(Resample48kState& state, int channels, const double* in, int count, double* out);
