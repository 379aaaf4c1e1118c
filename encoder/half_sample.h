// Shared kernels of the converters to 32 kHz.
#pragma once

#include <array>
#include <cstddef>

// The value halfway between the two middle ones of 2m consecutive ring
// values, oldest first at window[0]: sum over t of tap(t) * (window[t] +
// window[2m - 1 - t]), the pair added before the multiply.
template <std::size_t M>
inline double half_sample_value(const std::array<double, M>& half_taps, const double* window) {
    double sum = 0.0;
    for (std::size_t t = 0; t < M; ++t) sum += half_taps[t] * (window[2 * M - 1 - t] + window[t]);
    return sum;
}

// A symmetric low-pass of 2m + 1 taps over window[0..2m] (oldest first):
// centre * window[m], then the pairs t = 0..m-1 added in order.
template <std::size_t M>
inline double symmetric_lowpass_value(const std::array<double, M>& half_taps, double centre,
                                      const double* window) {
    double y = centre * window[M];
    for (std::size_t t = 0; t < M; ++t) y += half_taps[t] * (window[2 * M - t] + window[t]);
    return y;
}
