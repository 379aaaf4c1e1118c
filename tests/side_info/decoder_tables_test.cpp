// Where the decoder's kernels come from: each against the least-squares
// design the header names, solved again here, and the full kernels against
// the stored halves.

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "side_info/decoder_tables.h"
#include "tests/side_info/fir_designs.h"

namespace {

// The bank's published kernels are their designs rounded to the 14 decimals
// they are written with; the interpolator's is off by up to 7.1e-11, the
// last bits of the solver that wrote it (its normal equations are the worst
// conditioned).
TEST(DecoderTables, KernelsAreTheirLeastSquaresDesignsRounded) {
    const struct {
        const char* name;
        const double* stored;
        int taps;
        long double pass;
        long double scale; // the bank's levels add a centre tap of 0.5: half the branch
        long double bound;
    } kernels[] = {
        {"interpolator", decoder_tables::INTERPOLATOR_HALF.data(), INTERPOLATOR_TAPS, 0.45L, 1.0L,
         1e-10L},
        {"bank level 1", decoder_tables::BANK_LEVEL1_HALF.data(), BANK_LEVEL1_TAPS, 0.45L, 0.5L,
         1e-14L},
        {"bank level 2", decoder_tables::BANK_LEVEL2_HALF.data(), BANK_LEVEL2_TAPS, 0.40L, 0.5L,
         1e-14L},
        {"bank level 3", decoder_tables::BANK_LEVEL3_HALF.data(), BANK_LEVEL3_TAPS, 0.30L, 0.5L,
         1e-14L},
    };
    for (const auto& k : kernels) {
        const auto design = fir_design::least_squares_half_sample(k.taps, k.pass);
        long double worst = 0.0L;
        for (int t = 0; t < k.taps / 2; ++t)
            worst = std::fmax(worst, std::fabs(k.stored[t] - k.scale * design[t]));
        EXPECT_LT(worst, k.bound) << k.name;
    }
}

TEST(DecoderTables, KernelsAreTheirStoredHalvesMirrored) {
    EXPECT_EQ(INTERPOLATOR_KERNEL,
              mirror_taps<INTERPOLATOR_TAPS>(decoder_tables::INTERPOLATOR_HALF));
    EXPECT_EQ(BANK_LEVEL3_KERNEL,
              (std::array<double, BANK_LEVEL3_TAPS>{
                  -0.00534379863435, 0.02433513835211, -0.07663919461068, 0.30730649122714,
                  0.30730649122714, -0.07663919461068, 0.02433513835211, -0.00534379863435}));
}

} // namespace
