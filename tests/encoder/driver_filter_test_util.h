// Helpers of the low-band filter and converter tests: sines, and the response
// of a symmetric FIR measured from its taps.
#pragma once

#include <cmath>
#include <complex>
#include <vector>

namespace driver_test {

inline const double PI = std::acos(-1.0);

// |H(f)| of taps over `count`, f in cycles per sample.
inline double fir_gain(const double* taps, int count, double f) {
    std::complex<double> sum = 0.0;
    for (int t = 0; t < count; ++t) sum += taps[t] * std::polar(1.0, -2.0 * PI * f * t);
    return std::abs(sum);
}

inline double db(double gain) { return 20.0 * std::log10(gain); }

// Amplitude of the component at f (cycles per sample) of x, by correlation
// over a whole number of periods near the end of the signal.
inline double tone_amplitude(const std::vector<double>& x, double f, int skip) {
    std::complex<double> sum = 0.0;
    int n = 0;
    for (int i = skip; i < static_cast<int>(x.size()); ++i, ++n) sum += x[i] * std::polar(1.0, -2.0 * PI * f * i);
    return 2.0 * std::abs(sum) / n;
}

// Largest magnitude of x from index `skip` on.
inline double peak(const std::vector<double>& x, int skip) {
    double m = 0.0;
    for (int i = skip; i < static_cast<int>(x.size()); ++i) m = std::fmax(m, std::fabs(x[i]));
    return m;
}

} // namespace driver_test
