// The full-rate low band: a 101-tap linear-phase low-pass cutting at
// (8 + band)/32 of the analysed rate, with the energy of the removed part
// per frame.
#pragma once

#include "encoder/simd_lanes.h"
#include "side_info/band_params.h"

inline constexpr int BAND_LOWPASS_WINDOW = 101; // frames one output reads
inline constexpr int BAND_LOWPASS_DELAY = 50;   // frames of lag of the low band
inline constexpr int BAND_LOWPASS_HISTORY = BAND_LOWPASS_WINDOW - 1; // older frames an output reads
inline constexpr int BAND_LOWPASS_SPAN = 512;   // frames stored between two moves of the history

// One low-pass. The frames are kept oldest first in one straight buffer,
// both channels side by side in each entry, so that the window of every
// frame (and of a run of neighbouring frames) is contiguous; when the buffer
// is full, the newest BAND_LOWPASS_HISTORY frames move to its start.
struct BandLowpassState {
    const double* taps; // row `band` of the coefficient table
    alignas(32) ChannelPair frames[BAND_LOWPASS_HISTORY + BAND_LOWPASS_SPAN];
    // The same frames one entry later (shifted[k + 1] is frames[k]), so that
    // two neighbouring frames are always one aligned load away in one of
    // the two copies.
    alignas(32) ChannelPair shifted[BAND_LOWPASS_HISTORY + BAND_LOWPASS_SPAN + 1];
    int end; // frames held: the newest one is frames[end - 1]

    BandLowpassState() = default;
    BandLowpassState(const BandLowpassState&) = delete;
    BandLowpassState& operator=(const BandLowpassState&) = delete;
};

// Selects row `band` (0..7) and clears the history.
void band_lowpass_init(BandLowpassState& state, int band);

// The scalar reference form of band_lowpass_run, one frame per call.
// Replaces each sample of the frame (channels 1 or 2, channel 0 first) by its
// low-band value centred 50 frames back and returns the residual energy as a
// whole number: after each channel the integer part of the running sum plus
// that channel's (low band - input)^2; for one channel twice that, again
// truncated. The sum over the taps is folded around the centre and split in
// four chains (the same sum in another order).
double band_lowpass_filter_scalar(BandLowpassState& state, int channels, double* frame);

// The same for `count` consecutive frames: input frame i at in[i * channels],
// its low-band frame to out[i * channels] and its energy to energy[i], each
// bit for bit what band_lowpass_filter_scalar gives; neighbouring frames share one
// pass over the taps. `in` and `out` may be the same array.
void band_lowpass_run(BandLowpassState& state, int channels, const double* in, double* out, double* energy,
                      int count);
