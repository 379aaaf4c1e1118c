// Taps of the half-band splitter: the 84 non-zero taps of a 167-tap
// half-band low-pass whose centre tap is 0.5 (the other taps at even
// distances from the centre are zero). Each tap is an integer over 2^24,
// so the double values are exact.
//
// Source: the published taps. Design: the minimax (equiripple) half-band
// low-pass of 167 taps with its pass band to 10 kHz at 44.1 kHz
// (10000/44100 of the rate) and its stop band from 12.05 kHz, rounded to
// 2^-24; its ripple, about 6e-7, lies near the level of that rounding. The
// Remez exchange of tests/encoder/table_source_test.cpp lands within 2.4
// steps of 2^-24 of every published tap (14 of the 42 round to the same
// integer), the rest being the grid and solver of the original design.
#pragma once

#include <array>
#include <cstdint>

#include "side_info/symmetric_taps.h"

inline constexpr int HALFBAND_TAPS = 84;        // h(0..83), symmetric: h(t) = h(83 - t)
inline constexpr int HALFBAND_HALF_TAPS = 42;   // h(0..41)
inline constexpr double HALFBAND_TAP_SCALE = 16777216.0; // 2^24
inline constexpr double HALFBAND_CENTRE_TAP = 0.5;

// h(0..41) times 2^24: the taps at distances 83, 81, .., 1 from the centre.
inline constexpr std::array<int32_t, HALFBAND_HALF_TAPS> HALFBAND_HALF_TAPS_Q24 = {
    -14,     28,      -57,     104,     -177,    286,     -444,    667,     -974,
    1389,    -1940,   2661,    -3589,   4768,    -6251,   8092,    -10358,  13120,
    -16458,  20463,   -25233,  30880,   -37529,  45321,   -54419,  65010,   -77320,
    91620,   -108250, 127645,  -150378, 177233,  -209315, 248246,  -296517, 358159,
    -440157, 555734,  -733286, 1046723, -1767233, 5336046,
};
static_assert(HALFBAND_HALF_TAPS_Q24.size() == symmetric_stored(HALFBAND_TAPS));

// h(0..41) as doubles, the form the splitter reads, and all 84 taps h(t),
// t = 0..83, rebuilt from them.
inline constexpr std::array<double, HALFBAND_HALF_TAPS> HALFBAND_HALF_VALUES = [] {
    std::array<double, HALFBAND_HALF_TAPS> taps{};
    for (int t = 0; t < HALFBAND_HALF_TAPS; ++t) taps[t] = HALFBAND_HALF_TAPS_Q24[t] / HALFBAND_TAP_SCALE;
    return taps;
}();
inline constexpr std::array<double, HALFBAND_TAPS> HALFBAND_TAP_VALUES = mirror_taps<HALFBAND_TAPS>(HALFBAND_HALF_VALUES);
