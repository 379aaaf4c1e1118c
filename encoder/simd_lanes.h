// Double lanes for the filters and the transform. Each lane does exactly the
// arithmetic of a scalar loop in the same order (no fused multiply-add), so
// results do not depend on the lane width or on the instruction set chosen.
// The lane types are the decoder's (side_info/dsp_vector.h), and so is the
// choice between the AVX2 and the baseline build of a loop (DSP_DISPATCH).
#pragma once

#include <cstdint>
#include <cstring>

#include "side_info/band_params.h"
#include "side_info/dsp_vector.h"

static_assert(MAX_CHANNELS == 2);

// Two lanes, one per channel, for the filters that run the same taps over
// both channels of a frame.
using ChannelPair = Double2;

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

// Four lanes: two neighbouring frames of a pair ring, or four neighbouring
// elements. Without AVX the compiler splits them into two-lane halves. They
// are passed by reference only, so no call depends on the vector ABI.
using FourLanes = Double4;

inline void load_four(FourLanes& v, const void* p) {
    std::memcpy(&v, p, sizeof v);
}

inline void store_four(void* p, const FourLanes& v) {
    std::memcpy(p, &v, sizeof v);
}

// Four 32-bit and four 16-bit integers, for conversions to and from FourLanes.
typedef int32_t FourInts __attribute__((vector_size(4 * sizeof(int32_t))));
typedef int16_t FourShorts __attribute__((vector_size(4 * sizeof(int16_t))));
