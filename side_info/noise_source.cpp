#include "side_info/noise_source.h"

int32_t noise_next(NoiseSource& source) {
    constexpr int64_t MODULUS = 2147483647; // 2^31 - 1
    source.state = static_cast<int32_t>(16807 * static_cast<int64_t>(source.state) % MODULUS);
    return source.state;
}
