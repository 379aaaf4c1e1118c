#include "encoder/delay_ring.h"

#include <cassert>
#include <cstring>

void delay_ring_init(DelayRing& ring, int length) {
    assert(length >= 1 && length <= DELAY_RING_MAX);
    std::memset(ring.samples, 0, sizeof ring.samples);
    ring.length = length;
    ring.index = 0;
}
