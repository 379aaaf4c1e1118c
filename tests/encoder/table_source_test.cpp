// Where the encoder's FIR tables come from: each one against the design its
// header names, solved again here, and the full kernels against the stored
// halves they are built from.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "encoder/band_lowpass_table.h"
#include "encoder/halfband_table.h"
#include "encoder/resample_tables.h"
#include "side_info/symmetric_taps.h"
#include "tests/side_info/fir_designs.h"

namespace {

using fir_design::Real;

TEST(SymmetricTaps, MirrorsOddAndEvenLengths) {
    constexpr std::array<int, 3> odd = {1, 2, 3};
    static_assert(mirror_taps<5>(odd) == std::array<int, 5>{1, 2, 3, 2, 1});
    static_assert(outer_taps<5>(odd) == std::array<int, 2>{1, 2});
    static_assert(centre_tap<5>(odd) == 3);
    constexpr std::array<int, 2> even = {1, 2};
    static_assert(mirror_taps<4>(even) == std::array<int, 4>{1, 2, 2, 1});
    // The converters read the pairs and the centre split off the stored half.
    EXPECT_EQ(L48_CENTRE, 0.649635323124415);
    EXPECT_EQ(L44_CENTRE, 0.7093341615684652);
    EXPECT_EQ(L48_HALF_TAPS.back(), 0.2833608168297267);
    for (int b = 0; b < BAND_LOWPASS_ROWS; ++b)
        EXPECT_EQ(BAND_LOWPASS_TABLE[b], mirror_taps<BAND_LOWPASS_TAPS>(BAND_LOWPASS_HALVES[b]))
            << b;
}

// The largest difference between a stored half and its design, over the
// largest tap.
template <std::size_t N>
double distance(const std::array<double, N>& stored, const std::vector<Real>& design) {
    EXPECT_EQ(stored.size(), design.size());
    double worst = 0.0, largest = 0.0;
    for (std::size_t t = 0; t < N; ++t) {
        worst = std::fmax(worst, static_cast<double>(std::fabs(stored[t] - design[t])));
        largest = std::fmax(largest, std::fabs(stored[t]));
    }
    return worst / largest;
}

// The converters' published sets are least-squares designs: the stored values
// carry the last bits of the solver that wrote them.
TEST(TableSource, ConverterTablesAreTheirLeastSquaresDesigns) {
    using fir_design::least_squares_half_sample;
    using fir_design::least_squares_lowpass;
    const struct {
        const char* name;
        double distance;
        double bound;
    } cases[] = {
        {"L48", distance(L48_FIRST_HALF, least_squares_lowpass(L48_TAPS, 0.30L, 0.35L)), 5e-12},
        {"L44", distance(L44_FIRST_HALF, least_squares_lowpass(L44_TAPS, 0.32L, 0.39L)), 2e-10},
        {"I20", distance(I20_HALF_TAPS, least_squares_half_sample(I20_TAPS, 0.36L)), 1e-11},
        {"I8", distance(I8_HALF_TAPS, least_squares_half_sample(I8_TAPS, 0.17L)), 3e-11},
        {"I6", distance(I6_HALF_TAPS, least_squares_half_sample(I6_TAPS, 0.08L)), 1e-10},
    };
    for (const auto& c : cases)
        EXPECT_LT(c.distance, c.bound) << c.name;
}

TEST(TableSource, BandLowpassRowsAreTheirLeastSquaresDesign) {
    constexpr Real HALF_TRANSITION = 800.0L / 32000.0L;
    for (int b = 0; b < BAND_LOWPASS_ROWS; ++b) {
        const Real edge = (8 + b) / 32.0L;
        const double d =
            distance(BAND_LOWPASS_HALVES[b],
                     fir_design::least_squares_lowpass(BAND_LOWPASS_TAPS, edge - HALF_TRANSITION,
                                                       edge + HALF_TRANSITION));
        EXPECT_LT(d, 5e-11) << b;
    }
}

// The half-band taps are a minimax half-band design rounded to 2^-24; the
// Remez exchange here lands within 2.4 steps of 2^-24 of every tap.
TEST(TableSource, HalfbandIsItsMinimaxDesignRounded) {
    const std::vector<Real> branch =
        fir_design::minimax_half_sample(HALFBAND_TAPS, 20000.0L / 44100.0L, 20000);
    Real worst = 0.0L;
    int same = 0;
    for (int t = 0; t < HALFBAND_HALF_TAPS; ++t) {
        // With its centre tap 0.5, a half-band low-pass's outer taps are half its odd branch.
        const Real steps = branch[t] / 2.0L * HALFBAND_TAP_SCALE;
        worst = std::fmax(worst, std::fabs(steps - HALFBAND_HALF_TAPS_Q24[t]));
        same += std::lround(static_cast<double>(steps)) == HALFBAND_HALF_TAPS_Q24[t];
    }
    EXPECT_LT(worst, 2.5L);
    EXPECT_GE(same, 14); // of the 42
}

} // namespace
