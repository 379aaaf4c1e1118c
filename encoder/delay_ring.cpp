/*
 * Delays a frame stream by ring.length frames, using one circular buffer whose index marks the
 * oldest frame, which is also the next to be overwritten. Both run functions split their input
 * where the ring wraps and store through store_frames; only the exchange reads the old frames out
 * first. delay_ring_init must come before either, as it sets the length and the zeros that emerge
 * first.
 */
#include "encoder/delay_ring.h"

#include <algorithm>
#include <cassert>
#include <cstring>

// store_frames treats a channel count other than MAX_CHANNELS as mono, which holds only for a
// maximum of 2.
static_assert(MAX_CHANNELS == 2);

namespace {

// Stores `count` frames from ring frame `at` on, which stay inside the ring.
void store_frames(DelayRing& ring, int channels, const double* frames, int at, int count) {
    double* slot = &ring.samples[at * MAX_CHANNELS];
    if (channels == MAX_CHANNELS) {
        std::memcpy(slot, frames, static_cast<size_t>(count) * MAX_CHANNELS * sizeof(double));
    } else {
        for (int k = 0; k < count; ++k) slot[k * MAX_CHANNELS] = frames[k];
    }
}

} // namespace

void delay_ring_init(DelayRing& ring, int length) {
    assert(length >= 1 && length <= DELAY_RING_MAX);
    std::memset(ring.samples, 0, sizeof ring.samples);
    ring.length = length;
    ring.index = 0;
}

void delay_ring_exchange_run(DelayRing& ring, int channels, const double* frames, int count,
                             double* const* delayed) {
    assert(channels >= 1 && channels <= MAX_CHANNELS);
    int done = 0;
    while (done < count) {
        // The frames up to the end of the ring, then the rest from its start.
        const int i = ring.index;
        // With length 2220, index 2000 and 500 frames, the first run is 220 frames and the second
        // 280 from index 0.
        const int run = std::min(count - done, ring.length - i);
        const double* slot = &ring.samples[i * MAX_CHANNELS];
        for (int c = 0; c < channels; ++c) {
            double* out = &delayed[c][done];
            for (int k = 0; k < run; ++k) out[k] = slot[k * MAX_CHANNELS + c];
        }
        // Must follow the copy out, since the new frames overwrite the very slots just read.
        store_frames(ring, channels, &frames[done * channels], i, run);
        done += run;
        ring.index = i + run == ring.length ? 0 : i + run;
    }
}

void delay_ring_store_run(DelayRing& ring, int channels, const double* frames, int count) {
    assert(channels >= 1 && channels <= MAX_CHANNELS);
    int done = 0;
    while (done < count) {
        const int i = ring.index;
        const int run = std::min(count - done, ring.length - i);
        store_frames(ring, channels, &frames[done * channels], i, run);
        done += run;
        // Advances as in the exchange, so both calls can be mixed and the delay stays the same.
        ring.index = i + run == ring.length ? 0 : i + run;
    }
}
