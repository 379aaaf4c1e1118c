#include "encoder/delay_ring.h"

#include <cassert>
#include <cstring>

void delay_ring_init(DelayRing& ring, int length) {
    assert(length >= 1 && length <= DELAY_RING_MAX);
    std::memset(ring.samples, 0, sizeof ring.samples);
    ring.length = length;
    ring.index = 0;
}

void delay_ring_exchange(DelayRing& ring, int channels, const double* frame, double* delayed) {
    assert(channels >= 1 && channels <= MAX_CHANNELS);
    const int i = ring.index;
    for (int c = 0; c < channels; ++c) {
        delayed[c] = ring.samples[c][i];
        ring.samples[c][i] = frame[c];
    }
    ring.index = i + 1 == ring.length ? 0 : i + 1;
}
