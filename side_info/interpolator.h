// The decoder's two 2x interpolators: one brings a half-rate low band to the
// output rate, its twin does the same for the synthesized high band and
// mirrors its spectrum into the upper half of the output band.
//
// Each call pair (phase 0, then phase 1) turns one input sample per channel
// into two output samples: a 2x interpolation delayed by 67 output samples.
// The block form does the same for many inputs at once, with the same
// results to the last bit. The state belongs to the caller; reset it before
// the first use.
#pragma once

inline constexpr int INTERPOLATOR_LENGTH = 68; // kernel taps, and the delay line's length
inline constexpr int INTERPOLATOR_CHANNELS = 2;
inline constexpr int INTERPOLATOR_BLOCK = 256; // inputs taken in before the history moves

struct InterpolatorState {
    // The latest inputs of both channels, interleaved per sample, oldest
    // first: the 67 before the current run, then room for a run of new ones.
    // Every window of 68 is one contiguous read; the tail moves to the front
    // once per INTERPOLATOR_BLOCK inputs.
    alignas(32) double history[INTERPOLATOR_LENGTH - 1 + INTERPOLATOR_BLOCK][INTERPOLATOR_CHANNELS];
    // The same inputs one place earlier, shifted[k] = history[k + 1], so that
    // two neighbouring inputs starting at any place are one aligned read.
    alignas(32) double shifted[INTERPOLATOR_LENGTH - 1 + INTERPOLATOR_BLOCK][INTERPOLATOR_CHANNELS];
    int fill; // where the next input goes, 67 .. 66 + INTERPOLATOR_BLOCK

    InterpolatorState() = default;
    InterpolatorState(const InterpolatorState&) = delete;
    InterpolatorState& operator=(const InterpolatorState&) = delete;
};

// Clears the history. Returns 68, the kernel length.
int lowband_interpolator_reset(InterpolatorState& state);
int highband_interpolator_reset(InterpolatorState& state);

// `channels` is 1 or 2; `values` holds one value per channel.
// Phase 0 takes one input sample per channel from `values` and replaces it
// with the first output (clipped to -32768..32767; the history keeps the
// unclipped input). Phase 1 replaces `values` with the second output, the
// input 33 samples back, unclipped; its input values are ignored.
// The high-band interpolator negates its phase-0 outputs: a component at f of
// the input comes out at fs/2 - f of the output (fs the output rate).
void lowband_interpolate(InterpolatorState& state, int channels, double* values, int phase);
void highband_interpolate(InterpolatorState& state, int channels, double* values, int phase);

// `count` inputs, interleaved with a stride of INTERPOLATOR_CHANNELS (only the
// first `channels` of each are read), give 2 * count outputs in `out` with the
// same stride: out[2i] and out[2i + 1] are phases 0 and 1 of input i. With
// one channel the second value of each output may be overwritten too.
void lowband_interpolate_block(InterpolatorState& state, int channels, const double* in,
                               double* out, int count);
void highband_interpolate_block(InterpolatorState& state, int channels, const double* in,
                                double* out, int count);
