// Two double lanes, one per channel, for the filters that run the same taps
// over both channels of a frame. Each lane does exactly the arithmetic of a
// scalar loop in the same order, so results do not depend on the lane width.
#pragma once

#include <cstring>

#include "side_info/band_params.h"

static_assert(MAX_CHANNELS == 2);

typedef double ChannelPair __attribute__((vector_size(2 * sizeof(double))));

// The same two lanes over neighbouring elements of one array (the transform's
// butterflies), loaded and stored without any alignment assumption.
typedef ChannelPair DoubleLanes;

inline DoubleLanes load_lanes(const double* p) {
    DoubleLanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store_lanes(double* p, DoubleLanes v) {
    std::memcpy(p, &v, sizeof v);
}
