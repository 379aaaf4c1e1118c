#include "side_info/noise_source.h"

#include <cstdint>

namespace {

// 16807 * state mod (2^31 - 1), without the division: since 2^31 is 1 modulo
// 2^31 - 1, the product's high part folds onto its low 31 bits. The product
// is below 2^46, so one fold and one subtraction give the exact remainder.
inline int32_t advance(int32_t state) {
    constexpr uint64_t MODULUS = 2147483647; // 2^31 - 1
    const uint64_t product = 16807 * static_cast<uint64_t>(state);
    uint64_t folded = (product & MODULUS) + (product >> 31);
    if (folded >= MODULUS) folded -= MODULUS;
    return static_cast<int32_t>(folded);
}

// 16807^4 mod (2^31 - 1): four steps of the generator in one multiplication.
constexpr uint64_t FOUR_STEPS = 984943658;

// FOUR_STEPS * state mod (2^31 - 1), the state four steps on. The product is
// below 2^62: two folds and one subtraction give the exact remainder.
inline int32_t advance_four(int32_t state) {
    constexpr uint64_t MODULUS = 2147483647;
    const uint64_t product = FOUR_STEPS * static_cast<uint64_t>(state);
    uint64_t folded = (product & MODULUS) + (product >> 31);
    folded = (folded & MODULUS) + (folded >> 31);
    if (folded >= MODULUS) folded -= MODULUS;
    return static_cast<int32_t>(folded);
}

static_assert([] {
    uint64_t power = 1;
    for (int i = 0; i < 4; ++i)
        power = power * 16807 % 2147483647;
    return power == FOUR_STEPS;
}());

} // namespace

int32_t noise_next(NoiseSource& source) {
    source.state = advance(source.state);
    return source.state;
}

void noise_next_block(NoiseSource& source, int32_t* values, int count) {
    int32_t state = source.state;
    int i = 0;
    for (; i < count && i < 4; ++i) {
        state = advance(state);
        values[i] = state;
    }
    // From the fifth value on, four independent chains, each four steps at a
    // time: the same values, without waiting on the one before.
    if (i == 4) {
        int32_t chain[4] = {values[0], values[1], values[2], values[3]};
        for (; i + 4 <= count; i += 4) {
            for (int k = 0; k < 4; ++k) {
                chain[k] = advance_four(chain[k]);
                values[i + k] = chain[k];
            }
        }
        for (; i < count; ++i)
            values[i] = advance_four(values[i - 4]);
    }
    if (count > 0) source.state = values[count - 1];
}
