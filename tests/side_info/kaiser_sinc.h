// The design the hand-kept FIR tables are compared with: a Kaiser-windowed
// sinc, and how far a table lies from it.
#pragma once

#include <cmath>
#include <cstddef>

namespace table_test {

// gain * 2 fc sinc(2 fc d) * I0(beta sqrt(1 - (d / reach)^2)) / I0(beta) at
// each tap t of `count`, d = t - (count - 1) / 2 taps from the middle, fc in
// cycles per tap. The odd branch of a half-band low-pass, in its own taps, is
// fc = 0.5; for a half-band low-pass with its centre tap 0.5, gain = 0.5.
struct KaiserSinc {
    double fc;
    double gain;
    double reach;
    double beta;
};

inline double kaiser_sinc_tap(const KaiserSinc& design, int t, int count) {
    const double pi = std::acos(-1.0);
    const double d = t - (count - 1) / 2.0;
    const double x = 2.0 * design.fc * d;
    const double sinc = x == 0.0 ? 1.0 : std::sin(pi * x) / (pi * x);
    const double r = d / design.reach;
    const double window = std::cyl_bessel_i(0.0, design.beta * std::sqrt(std::fmax(0.0, 1.0 - r * r))) /
                          std::cyl_bessel_i(0.0, design.beta);
    return design.gain * 2.0 * design.fc * sinc * window;
}

// The largest difference between the taps and the design, over the largest tap.
inline double distance_from(const KaiserSinc& design, const double* taps, int count) {
    double worst = 0.0, largest = 0.0;
    for (int t = 0; t < count; ++t) {
        worst = std::fmax(worst, std::fabs(taps[t] - kaiser_sinc_tap(design, t, count)));
        largest = std::fmax(largest, std::fabs(taps[t]));
    }
    return worst / largest;
}

} // namespace table_test
