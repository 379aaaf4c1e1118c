// The one conversion from a real value to a 16-bit sample, shared by the
// encoder and the decoder.
#pragma once

#include <cstdint>

// 32767 or more gives 32767, -32767 or less gives -32768; anything else is
// rounded with halves going up, computed as the truncation of x + 40000.5
// (positive over this range) minus 40000. WATCHOUT: floor(x + 0.5) differs
// from this in the last bit just below half-integers.
inline int16_t clip_to_16(double x) {
    if (x >= 32767.0) return 32767;
    if (x <= -32767.0) return -32768;
    return static_cast<int16_t>(static_cast<int32_t>(x + 40000.5) - 40000);
}
