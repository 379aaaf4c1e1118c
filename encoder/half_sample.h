// Shared kernels of the converters to 32 kHz, on one value or on a pair of
// channel lanes (the same arithmetic in each lane).
#pragma once

#include <array>
#include <cstddef>

// The value halfway between the two middle ones of 2m consecutive ring
// values, oldest first at window[0]: the sum over t = 0..m-1 of tap(t) *
// (window[2m - 1 - t] + window[t]), in that order.
template <typename T, std::size_t M>
inline T half_sample_value(const std::array<double, M>& half_taps, const T* window) {
    T sum = half_taps[0] * (window[2 * M - 1] + window[0]);
    for (std::size_t t = 1; t < M; ++t) sum += half_taps[t] * (window[2 * M - 1 - t] + window[t]);
    return sum;
}

// A symmetric low-pass of 2m + 1 taps over window[0..2m] (oldest first):
// centre * window[m], then the pairs t = 0..m-1 added in order.
template <typename T, std::size_t M>
inline T symmetric_lowpass_value(const std::array<double, M>& half_taps, double centre, const T* window) {
    T y = centre * window[M];
    for (std::size_t t = 0; t < M; ++t) y += half_taps[t] * (window[2 * M - t] + window[t]);
    return y;
}
