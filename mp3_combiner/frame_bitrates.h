#pragma once
// Layer III bit rates in kbit/s by bit-rate index (0 free format and 15
// forbidden are not used by the combiner).

#include <array>

inline constexpr std::array<int, 16> LAYER3_KBPS_MPEG1 = {0,   32,  40,  48,  56,  64,  80,  96,
                                                          112, 128, 160, 192, 224, 256, 320, 0};
inline constexpr std::array<int, 16> LAYER3_KBPS_MPEG2 = {0,  8,  16, 24,  32,  40,  48,  56,
                                                          64, 80, 96, 112, 128, 144, 160, 0};

// MPEG-2 and 2.5 share the lower table; anything else gets MPEG-1's.
constexpr const std::array<int, 16>& layer3_kbps_table(int version) {
    return (version == 20 || version == 25) ? LAYER3_KBPS_MPEG2 : LAYER3_KBPS_MPEG1;
}
