// The decoder's two 2x interpolators: one brings a half-rate low band to the
// output rate, its twin does the same for the synthesized high band and
// mirrors its spectrum into the upper half of the output band.
//
// Each call pair (phase 0, then phase 1) turns one input sample per channel
// into two output samples: a 2x interpolation delayed by 67 output samples.
// The state belongs to the caller; reset it before the first use.
#pragma once

inline constexpr int INTERPOLATOR_LENGTH = 68; // kernel taps = ring length
inline constexpr int INTERPOLATOR_CHANNELS = 2;

struct InterpolatorState {
    // The 68 latest inputs of both channels, interleaved per sample and stored
    // twice in a row, so the newest 68 are one contiguous run from `index`.
    alignas(16) double ring[2 * INTERPOLATOR_LENGTH][INTERPOLATOR_CHANNELS];
    int index; // 0..67, where the next input goes; shared by the channels

    InterpolatorState() = default;
    InterpolatorState(const InterpolatorState&) = delete;
    InterpolatorState& operator=(const InterpolatorState&) = delete;
};

// Clears the rings and the index. Returns 68, the ring length.
int lowband_interpolator_reset(InterpolatorState& state);
int highband_interpolator_reset(InterpolatorState& state);

// `channels` is 1 or 2; `values` holds one value per channel.
// Phase 0 takes one input sample per channel from `values` and replaces it
// with the first output (clipped to -32768..32767; the ring keeps the
// unclipped input). Phase 1 replaces `values` with the second output, the
// input 33 samples back, unclipped; its input values are ignored.
// The high-band interpolator negates its phase-0 outputs: a component at f of
// the input comes out at fs/2 - f of the output (fs the output rate).
void lowband_interpolate(InterpolatorState& state, int channels, double* values, int phase);
void highband_interpolate(InterpolatorState& state, int channels, double* values, int phase);
