// Design of the band low-pass rows: Kaiser-windowed sinc low-passes of 101
// taps, one per first coded band b = 0..7, cutting at (8 + b)/32 of the rate.
//
// Kept as plain inline code so the table generator and the test that
// re-derives the table share one routine. The cut sits 10 Hz (at a 32 kHz
// rate) above the band edge and beta is 8.2: with 101 taps that keeps the
// pass band within 0.06 dB up to 650 Hz below the edge, the -6 dB point
// about 9 Hz above it and the stop band below -81 dB from 850 Hz above it,
// for every row (the row next to half the rate is the tightest). Each row is
// scaled to a DC gain of 1.
#pragma once

#include <array>
#include <cmath>

inline constexpr int BAND_LOWPASS_DESIGN_TAPS = 101;
inline constexpr double BAND_LOWPASS_DESIGN_BETA = 8.2;
inline constexpr double BAND_LOWPASS_DESIGN_SHIFT = 10.0 / 32000.0; // of the rate

// Modified Bessel function of the first kind, order 0, by its power series.
inline double design_bessel_i0(double x) {
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k < 200; ++k) {
        const double half = x / (2.0 * k);
        term *= half * half;
        sum += term;
        if (term < 1e-20 * sum) break;
    }
    return sum;
}

inline std::array<double, BAND_LOWPASS_DESIGN_TAPS> design_band_lowpass_row(int band) {
    constexpr int n = BAND_LOWPASS_DESIGN_TAPS;
    constexpr int centre = n / 2;
    const double pi = std::acos(-1.0);
    const double cut = (8 + band) / 32.0 + BAND_LOWPASS_DESIGN_SHIFT;
    const double i0_beta = design_bessel_i0(BAND_LOWPASS_DESIGN_BETA);
    std::array<double, n> taps{};
    // Symmetric by construction: compute one half and mirror it.
    for (int t = 0; t <= centre; ++t) {
        const int m = t - centre;
        const double ideal = m == 0 ? 2.0 * cut : std::sin(2.0 * pi * cut * m) / (pi * m);
        const double r = static_cast<double>(m) / centre;
        const double window = design_bessel_i0(BAND_LOWPASS_DESIGN_BETA * std::sqrt(1.0 - r * r)) / i0_beta;
        taps[t] = ideal * window;
        taps[n - 1 - t] = taps[t];
    }
    double dc = 0.0;
    for (double tap : taps) dc += tap;
    for (double& tap : taps) tap /= dc;
    return taps;
}
