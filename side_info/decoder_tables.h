// Fixed kernels of the decoder's filters. Every kernel is symmetric, so only
// its first half is written out (side_info/symmetric_taps.h); the full
// arrays are mirrored at compile time.
//
// Source: the published values, written with 14 decimals. Design: each
// kernel is a least-squares half-sample interpolator, the odd branch of a
// half-band low-pass at twice its rate: its response, for n taps
// sum 2 h(t) cos(2 pi f (n/2 - 1/2 - t)), is closest to 1 over [0, pass],
// f in cycles per tap spacing. The bank's kernels are half of it, since each
// level adds a centre tap of 0.5. Interpolator: pass 0.45, so its half-band
// passes to 0.225 of the output rate and stops from 0.275. Bank levels 1, 2
// and 3: pass 0.45, 0.40 and 0.30 at tap spacings of 2, 4 and 8 samples,
// which gives every level a transition 0.05 of the bank's rate wide about
// the edge it splits at (0.25, 0.125 and 0.0625 of the rate). Solved again
// in long double (tests/side_info/decoder_tables_test.cpp), the bank's
// kernels agree to their 14 decimals and the interpolator's to 7.1e-11.
#pragma once

#include <array>
#include <cstddef>

#include "side_info/symmetric_taps.h"

inline constexpr int INTERPOLATOR_TAPS = 68;
inline constexpr int BANK_LEVEL1_TAPS = 32;
inline constexpr int BANK_LEVEL2_TAPS = 16;
inline constexpr int BANK_LEVEL3_TAPS = 8;

namespace decoder_tables {

inline constexpr std::array<double, symmetric_stored(INTERPOLATOR_TAPS)> INTERPOLATOR_HALF = {
    -3.03181204e-06,   8.55238214e-06,    -1.88533613e-05,   3.64286687e-05,    -6.458363434e-05,
    0.00010757851996,  -0.00017077428496, 0.00026077723988,  -0.0003855797905,  0.00055469563598,
    -0.00077928969714, 0.00107230591162,  -0.00144860011064, 0.00192509088194,  -0.00252094923978,
    0.00325785905396,  -0.0041603961727,  0.00525659778314,  -0.00657882959364, 0.00816511542482,
    -0.01006118734054, 0.012323673921,    -0.01502512728774, 0.01826211409092,  -0.02216861671368,
    0.02693909315512,  -0.03287016975886, 0.04044097334554,  -0.05048119785118, 0.06456327101462,
    -0.08606667388436, 0.12379623777472,  -0.21007266413318, 0.63590555927254,
};

inline constexpr std::array<double, symmetric_stored(BANK_LEVEL1_TAPS)> BANK_LEVEL1_HALF = {
    -0.00042326445386, 0.00083466335324, -0.00143110260036, 0.00225842724316,
    -0.00337003887783, 0.00483001305052, -0.00671888784543, 0.00914435458391,
    -0.01226139209936, 0.01631189617987, -0.02170839053713, 0.02923002851475,
    -0.04055492392977, 0.06006971982759, -0.10391549874577, 0.3175751467395,
};

inline constexpr std::array<double, symmetric_stored(BANK_LEVEL2_TAPS)> BANK_LEVEL2_HALF = {
    -0.00128892684993, 0.00373238263074, -0.00823979571574, 0.01586471736979,
    -0.0284491671052,  0.05038763691571, -0.09765491963105, 0.31540909743952,
};

inline constexpr std::array<double, symmetric_stored(BANK_LEVEL3_TAPS)> BANK_LEVEL3_HALF = {
    -0.00534379863435,
    0.02433513835211,
    -0.07663919461068,
    0.30730649122714,
};

} // namespace decoder_tables

// The odd branch of a half-band low-pass; h[67] meets the newest sample.
inline constexpr std::array<double, INTERPOLATOR_TAPS> INTERPOLATOR_KERNEL =
    mirror_taps<INTERPOLATOR_TAPS>(decoder_tables::INTERPOLATOR_HALF);
inline constexpr std::array<double, BANK_LEVEL1_TAPS> BANK_LEVEL1_KERNEL =
    mirror_taps<BANK_LEVEL1_TAPS>(decoder_tables::BANK_LEVEL1_HALF);
inline constexpr std::array<double, BANK_LEVEL2_TAPS> BANK_LEVEL2_KERNEL =
    mirror_taps<BANK_LEVEL2_TAPS>(decoder_tables::BANK_LEVEL2_HALF);
inline constexpr std::array<double, BANK_LEVEL3_TAPS> BANK_LEVEL3_KERNEL =
    mirror_taps<BANK_LEVEL3_TAPS>(decoder_tables::BANK_LEVEL3_HALF);

// The centre tap of every level of the bank: each level's two outputs are
// BANK_CENTRE_TAP times the centre sample plus and minus its kernel's sum,
// a complementary pair of half-band filters.
inline constexpr double BANK_CENTRE_TAP = 0.5;

// Where the bank's level-3 output w(j) lands among the bands in frequency order.
inline constexpr std::array<int, 8> BANK_OUTPUT_PERM = {0, 1, 3, 2, 7, 6, 4, 5};

static_assert(INTERPOLATOR_KERNEL[INTERPOLATOR_TAPS - 1] == INTERPOLATOR_KERNEL[0]);
static_assert(BANK_LEVEL1_TAPS == 2 * BANK_LEVEL2_TAPS && BANK_LEVEL2_TAPS == 2 * BANK_LEVEL3_TAPS);
