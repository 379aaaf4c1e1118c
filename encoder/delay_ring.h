// A fixed delay of every channel of a frame stream: the signal that the
// block analysis sees lags the low band by this ring.
#pragma once

#include "side_info/band_params.h"

inline constexpr int DELAY_RING_MAX = 2220; // frames: the half-rate delay

struct DelayRing {
    double samples[MAX_CHANNELS][DELAY_RING_MAX];
    int length; // frames of delay, 1..DELAY_RING_MAX
    int index;  // shared by the channels
};

// Clears the ring and sets its delay to `length` frames.
void delay_ring_init(DelayRing& ring, int length);

// Puts one frame in and takes the frame stored `length` frames ago out
// (zero during the first `length` frames), then advances the index. Inline:
// it runs once per source frame.
inline void delay_ring_exchange(DelayRing& ring, int channels, const double* frame, double* delayed) {
    const int i = ring.index;
    for (int c = 0; c < channels; ++c) {
        delayed[c] = ring.samples[c][i];
        ring.samples[c][i] = frame[c];
    }
    ring.index = i + 1 == ring.length ? 0 : i + 1;
}
