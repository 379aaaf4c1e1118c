// The decoder's white-noise source: the minimal-standard multiplicative
// congruential generator, s = 16807 * s mod (2^31 - 1).
//
// It is never reseeded: a fresh NoiseSource starts from the same value, so
// every decode produces the same noise.
#pragma once

#include <cstdint>

inline constexpr int32_t NOISE_SEED = 379960547;

struct NoiseSource {
    int32_t state = NOISE_SEED; // 1 .. 2^31 - 2
};

// Advances the generator and returns the new value, 1 .. 2^31 - 2.
int32_t noise_next(NoiseSource& source);

// The next `count` values of the generator, in order.
void noise_next_block(NoiseSource& source, int32_t* values, int count);
