// Where the encoder's FIR tables come from: each one against the design its
// header names, and the stored halves against the full kernels built from them.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "encoder/band_lowpass_table.h"
#include "encoder/halfband_table.h"
#include "encoder/resample_tables.h"
#include "side_info/symmetric_taps.h"
#include "tests/side_info/kaiser_sinc.h"

namespace {

using table_test::KaiserSinc;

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
}

struct PublishedTable {
    const char* name;
    std::vector<double> taps; // all of them
    KaiserSinc design;        // as the header's source line gives it
    double distance;          // at most this far from it, over the largest tap
};

std::vector<double> full(const double* taps, int count) {
    return std::vector<double>(taps, taps + count);
}

// The published tables are no exact design; each stays as close to its
// Kaiser-windowed sinc as its header says (and no closer fit is claimed).
TEST(TableSource, PublishedTablesLieCloseToTheirDesign) {
    const std::vector<PublishedTable> tables = {
        {"halfband", full(HALFBAND_TAP_VALUES.data(), HALFBAND_TAPS), {0.5, 0.5, 43.25, 12.59}, 4e-6},
        {"L48", full(mirror_taps<L48_TAPS>(L48_FIRST_HALF).data(), L48_TAPS), {15.59 / 48.0, 1.0, 50.0, 7.88}, 9e-5},
        {"L44", full(mirror_taps<L44_TAPS>(L44_FIRST_HALF).data(), L44_TAPS), {15.64 / 44.1, 1.0, 40.0, 8.72}, 6e-5},
        {"I20", full(mirror_taps<I20_TAPS>(I20_HALF_TAPS).data(), I20_TAPS), {0.5, 1.0, 10.25, 9.23}, 3e-5},
        {"I8", full(mirror_taps<I8_TAPS>(I8_HALF_TAPS).data(), I8_TAPS), {0.5, 1.0, 4.5, 9.09}, 1e-4},
        {"I6", full(mirror_taps<I6_TAPS>(I6_HALF_TAPS).data(), I6_TAPS), {0.5, 1.0, 3.5, 8.32}, 1.2e-4},
    };
    for (const PublishedTable& table : tables) {
        const int count = static_cast<int>(table.taps.size());
        const double distance = table_test::distance_from(table.design, table.taps.data(), count);
        EXPECT_LT(distance, table.distance) << table.name;
        EXPECT_GT(distance, table.distance / 4) << table.name << ": closer than its header says";
    }
}

// The half-band taps' response is flat to the level of their 2^-24 rounding:
// within 1e-6 of 1 to 0.2261 of the rate, below -120 dB from 0.2739 on.
TEST(TableSource, HalfbandIsEquirippleAtItsRounding) {
    const double pi = std::acos(-1.0);
    auto response = [&](double f) {
        double sum = HALFBAND_CENTRE_TAP;
        for (int t = 0; t < HALFBAND_HALF_TAPS; ++t)
            sum += 2.0 * HALFBAND_HALF_VALUES[t] * std::cos(2.0 * pi * f * (HALFBAND_TAPS - 1 - 2 * t));
        return sum;
    };
    for (double f = 0.0; f <= 0.2261; f += 0.0001) EXPECT_LT(std::fabs(response(f) - 1.0), 1e-6) << f;
    for (double f = 0.2739; f <= 0.5; f += 0.0001) EXPECT_LT(std::fabs(response(f)), 1e-6) << f;
}

// The least-squares design the generator names, solved again in long double:
// minimise the squared error to 1 over [0, edge - 800 Hz] and to 0 over
// [edge + 800 Hz, 16 kHz] at 32 kHz for A(f) = a0 + sum a_n cos(pi n f).
std::array<long double, symmetric_stored(BAND_LOWPASS_TAPS)> least_squares_row(int band) {
    constexpr int M = BAND_LOWPASS_TAPS / 2;
    const long double pi = std::acos(-1.0L);
    const long double edge = (8 + band) / 16.0L, transition = 800.0L / 16000.0L; // of half the rate
    const long double bands[2][2] = {{0.0L, edge - transition}, {edge + transition, 1.0L}};
    // Integral of cos(pi n f) over the bands (all of them, or the pass band only).
    auto integral = [&](int n, int band_count) {
        long double sum = 0.0L;
        for (int b = 0; b < band_count; ++b) {
            for (int side = 0; side < 2; ++side) {
                const long double f = bands[b][side];
                const long double value = n == 0 ? f : std::sin(pi * n * f) / (pi * n);
                sum += side == 0 ? -value : value;
            }
        }
        return sum;
    };
    std::vector<std::vector<long double>> q(M + 1, std::vector<long double>(M + 2));
    for (int k = 0; k <= M; ++k) {
        for (int n = 0; n <= M; ++n) q[k][n] = integral(std::abs(k - n), 2) + integral(k + n, 2);
        q[k][M + 1] = integral(k, 1);
    }
    // Gaussian elimination; the matrix is positive definite, so no pivoting.
    for (int k = 0; k <= M; ++k) {
        for (int r = k + 1; r <= M; ++r) {
            const long double factor = q[r][k] / q[k][k];
            for (int c = k; c <= M + 1; ++c) q[r][c] -= factor * q[k][c];
        }
    }
    std::vector<long double> a(M + 1);
    for (int k = M; k >= 0; --k) {
        long double sum = q[k][M + 1];
        for (int c = k + 1; c <= M; ++c) sum -= q[k][c] * a[c];
        a[k] = sum / q[k][k];
    }
    std::array<long double, symmetric_stored(BAND_LOWPASS_TAPS)> row{};
    for (int t = 0; t < M; ++t) row[t] = a[M - t];
    row[M] = 2.0L * a[0];
    return row;
}

TEST(TableSource, BandLowpassRowsAreTheirLeastSquaresDesign) {
    for (int b = 0; b < BAND_LOWPASS_ROWS; ++b) {
        const auto derived = least_squares_row(b);
        for (std::size_t t = 0; t < symmetric_stored(BAND_LOWPASS_TAPS); ++t)
            EXPECT_NEAR(BAND_LOWPASS_HALVES[b][t], static_cast<double>(derived[t]), 3e-11) << b << " " << t;
        EXPECT_EQ(BAND_LOWPASS_TABLE[b], mirror_taps<BAND_LOWPASS_TAPS>(BAND_LOWPASS_HALVES[b])) << b;
    }
}

} // namespace
