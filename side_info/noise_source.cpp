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

} // namespace

int32_t noise_next(NoiseSource& source) {
    source.state = advance(source.state);
    return source.state;
}

void noise_next_block(NoiseSource& source, int32_t* values, int count) {
    int32_t state = source.state;
    for (int i = 0; i < count; ++i) {
        state = advance(state);
        values[i] = state;
    }
    source.state = state;
}
