// A fixed delay of every channel of a frame stream: the signal that the
// block analysis sees lags the low band by this ring.
#pragma once

#include "side_info/band_params.h"

inline constexpr int DELAY_RING_MAX = 2220; // frames: the half-rate delay

// Frames are kept as they come, both channels side by side (entry 2i + c is
// channel c of ring frame i; the second entry is unused for one channel).
struct DelayRing {
    double samples[DELAY_RING_MAX * MAX_CHANNELS];
    int length; // frames of delay, 1..DELAY_RING_MAX
    int index;  // the frame to exchange next
};

// Clears the ring and sets its delay to `length` frames.
void delay_ring_init(DelayRing& ring, int length);

// Puts `count` consecutive frames in (frame k at frames[k * channels]) and
// takes out, for each, the frame stored `length` frames before it (zero
// during the first `length` frames): channel c of the frame that comes out
// for frame k goes to delayed[c][k].
void delay_ring_exchange_run(DelayRing& ring, int channels, const double* frames, int count,
                             double* const* delayed);

// The same for frames whose delayed frames nobody reads: they are only stored.
void delay_ring_store_run(DelayRing& ring, int channels, const double* frames, int count);
