// The half-band splitter of the half-rate low band: a 167-tap half-band
// low-pass cutting at a quarter of the analysed rate, evaluated on every
// second frame, with the energy of the removed upper half per output frame.
#pragma once

#include "encoder/simd_lanes.h"
#include "side_info/band_params.h"

inline constexpr int HALFBAND_WINDOW = 168; // frames one output reads, the newest not used
inline constexpr int HALFBAND_DELAY = 84;   // frames of lag of the low band
inline constexpr int HALFBAND_HISTORY = HALFBAND_WINDOW / 2; // entries of each half kept at a move
inline constexpr int HALFBAND_SPAN = 256;   // entries of each half stored between two moves

// One splitter. The non-zero taps meet every second frame of the window, so
// the frames are kept as two halves, those at even and those at odd
// positions of the stream, each oldest first in one straight buffer with
// both channels side by side in each entry: the frames one set of taps
// reads, for one output or for neighbouring ones, always lie together. When
// the buffers are full the newest HALFBAND_HISTORY entries of each move to
// the start. Cleared by halfband_init; large, so keep it in a caller's record
// rather than copying it.
struct HalfbandState {
    ChannelPair half[2][HALFBAND_HISTORY + HALFBAND_SPAN];
    int count; // frames held, the cleared ones before the first included: frame r is half[r % 2][r / 2]

    HalfbandState() = default;
    HalfbandState(const HalfbandState&) = delete;
    HalfbandState& operator=(const HalfbandState&) = delete;
};

// Clears the history: the splitter behaves as if it had been given
// HALFBAND_WINDOW frames of silence.
void halfband_init(HalfbandState& state);

// Stores one frame (channels 1 or 2 samples, channel 0 first) without
// computing anything: the odd frames of the half-rate low band.
void halfband_push_scalar(HalfbandState& state, int channels, const double* frame);

// The scalar reference form of halfband_run, one frame per call. Stores one
// frame, then replaces each of its samples by the low-band value
// centred 84 frames back (the sample just stored is not in the window) and
// returns the frame's residual energy: the sum over the channels of
// (high-band value)^2, doubled for one channel. The taps are summed folded
// and in four chains; for 16-bit input that is the plain sum bit for bit.
double halfband_filter_scalar(HalfbandState& state, int channels, double* frame);

// `count` consecutive frames (frame i at in[i * channels]), pushed and
// filtered in turn starting with a filtered one if `first_filtered`. Each
// filtered frame's low-band frame goes to out[m * channels] and its energy to
// energy[m], m counting the filtered frames, bit for bit what halfband_filter_scalar
// gives; neighbouring outputs share one pass over the taps. Returns the
// number of filtered frames.
int halfband_run(HalfbandState& state, int channels, const double* in, int count, bool first_filtered,
                 double* out, double* energy);
