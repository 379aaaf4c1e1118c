// Two double lanes, one per channel, for the filters that run the same taps
// over both channels of a frame. Each lane does exactly the arithmetic of a
// scalar loop in the same order, so results do not depend on the lane width.
#pragma once

#include "side_info/band_params.h"

static_assert(MAX_CHANNELS == 2);

typedef double ChannelPair __attribute__((vector_size(2 * sizeof(double))));
