// Where the decoder's kernels come from: each against the design the header
// names, and the full kernels against the stored halves.

#include <gtest/gtest.h>

#include <array>

#include "side_info/decoder_tables.h"
#include "tests/side_info/kaiser_sinc.h"

namespace {

using table_test::KaiserSinc;

struct Kernel {
    const char* name;
    const double* taps;
    int count;
    KaiserSinc design; // as the header's source line gives it
    double distance;   // at most this far from it, over the largest tap
};

TEST(DecoderTables, KernelsLieCloseToTheirDesign) {
    const Kernel kernels[] = {
        {"interpolator", INTERPOLATOR_KERNEL.data(), INTERPOLATOR_TAPS, {0.5, 1.0, 33.75, 10.74}, 6.5e-6},
        {"bank level 1", BANK_LEVEL1_KERNEL.data(), BANK_LEVEL1_TAPS, {0.5, 0.5, 15.75, 5.11}, 3.1e-5},
        {"bank level 2", BANK_LEVEL2_KERNEL.data(), BANK_LEVEL2_TAPS, {0.5, 0.5, 8.0, 5.22}, 3.9e-5},
        {"bank level 3", BANK_LEVEL3_KERNEL.data(), BANK_LEVEL3_TAPS, {0.5, 0.5, 4.25, 5.62}, 3.1e-4},
    };
    for (const Kernel& k : kernels) {
        const double distance = table_test::distance_from(k.design, k.taps, k.count);
        EXPECT_LT(distance, k.distance) << k.name;
        EXPECT_GT(distance, k.distance / 4) << k.name << ": closer than its header says";
    }
}

TEST(DecoderTables, KernelsAreTheirStoredHalvesMirrored) {
    EXPECT_EQ(INTERPOLATOR_KERNEL, mirror_taps<INTERPOLATOR_TAPS>(decoder_tables::INTERPOLATOR_HALF));
    EXPECT_EQ(BANK_LEVEL3_KERNEL, (std::array<double, BANK_LEVEL3_TAPS>{
                                      -0.00534379863435, 0.02433513835211, -0.07663919461068, 0.30730649122714,
                                      0.30730649122714, -0.07663919461068, 0.02433513835211, -0.00534379863435}));
}

} // namespace
