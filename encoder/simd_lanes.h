// Double lanes for the filters and the transform. Each lane does exactly the
// arithmetic of a scalar loop in the same order (no fused multiply-add), so
// results do not depend on the lane width or on the instruction set chosen.
#pragma once

#include <cstdint>
#include <cstring>

#include "side_info/band_params.h"

static_assert(MAX_CHANNELS == 2);

// Two lanes, one per channel, for the filters that run the same taps over
// both channels of a frame.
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

// Four lanes: two neighbouring frames of a pair ring, or four neighbouring
// elements. Without AVX the compiler splits them into two-lane halves. They
// are passed by reference only, so no call depends on the vector ABI.
typedef double FourLanes __attribute__((vector_size(4 * sizeof(double))));

inline void load_four(FourLanes& v, const void* p) {
    std::memcpy(&v, p, sizeof v);
}

inline void store_four(void* p, const FourLanes& v) {
    std::memcpy(p, &v, sizeof v);
}

// Four 32-bit and four 16-bit integers, for conversions to and from FourLanes.
typedef int32_t FourInts __attribute__((vector_size(4 * sizeof(int32_t))));
typedef int16_t FourShorts __attribute__((vector_size(4 * sizeof(int16_t))));

// Loads the two pair entries at p[0], p[1] in the opposite order: the mirror
// half of a folded symmetric filter, which walks the ring backwards.
inline void load_four_reversed(FourLanes& v, const ChannelPair* p) {
    FourLanes forward;
    load_four(forward, p);
    v = __builtin_shufflevector(forward, forward, 2, 3, 0, 1);
}

inline ChannelPair low_pair(const FourLanes& v) {
    return __builtin_shufflevector(v, v, 0, 1);
}

inline ChannelPair high_pair(const FourLanes& v) {
    return __builtin_shufflevector(v, v, 2, 3);
}

// The hot loops are built twice, for AVX2 and for the baseline, and the
// loader picks one per machine. AVX2 here brings no fused multiply-add.
#if defined(__x86_64__) && defined(__ELF__) && !defined(__clang__) && !defined(ZELTO_NO_CLONES)
#define WIDE_LANES __attribute__((target_clones("avx2", "default")))
#else
#define WIDE_LANES
#endif

// Small helpers of WIDE_LANES functions, compiled into each of their versions.
#define WIDE_LANES_INLINE inline __attribute__((always_inline))
