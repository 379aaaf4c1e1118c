// The half-band splitter of the half-rate low band: a 167-tap half-band
// low-pass cutting at a quarter of the analysed rate, evaluated on every
// second frame, with the energy of the removed upper half per output frame.
#pragma once

#include "encoder/simd_lanes.h"
#include "side_info/band_params.h"

inline constexpr int HALFBAND_RING = 168; // frames kept
inline constexpr int HALFBAND_DELAY = 84; // frames of lag of the low band

inline constexpr int HALFBAND_PARITY_RING = HALFBAND_RING / 2;

// One splitter. The non-zero taps meet every second frame of the window, so
// the ring is kept as two halves, the frames at even and at odd positions,
// each storing every frame twice (at j and j + 84): the frames one tap set
// reads then always lie side by side, both channels in each entry. Cleared
// by halfband_init; large, so keep it in a caller's record rather than
// copying it.
struct HalfbandState {
    ChannelPair ring[2][2 * HALFBAND_PARITY_RING];
    int write_index; // position of the next frame, 0..167
    bool whole_input; // every sample is a whole number of 16 bits

    HalfbandState() = default;
    HalfbandState(const HalfbandState&) = delete;
    HalfbandState& operator=(const HalfbandState&) = delete;
};

// Clears the ring; the write index becomes 0. `whole_input` promises that
// every sample to come is a whole number in the 16-bit range (the source
// samples, not a converter's output): the sum is then exact in any order and
// is taken in more chains.
void halfband_init(HalfbandState& state, bool whole_input = false);

// Stores one frame (channels 1 or 2 samples, channel 0 first) without
// computing anything: the odd frames of the half-rate low band.
void halfband_push(HalfbandState& state, int channels, const double* frame);

// Stores one frame, then replaces each of its samples by the low-band value
// centred 84 frames back (the sample just stored is not in the window) and
// returns the frame's residual energy: the sum over the channels of
// (high-band value)^2, doubled for one channel. The taps are summed folded
// and in four chains; for 16-bit input that is the plain sum bit for bit.
double halfband_filter(HalfbandState& state, int channels, double* frame);
