// Shared kernels of the converters to 32 kHz, on one value or on a pair of
// channel lanes (the same arithmetic in each lane), and their runs over many
// neighbouring values, which compute each value by the same operations in
// the same order as the one-value kernels.
#pragma once

#include <array>
#include <cstddef>

#include "encoder/simd_lanes.h"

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

// Values that share one pass over the taps: four chains of two neighbouring
// values each, so that the chains of one pass do not wait on each other.
inline constexpr int HALF_SAMPLE_GROUP = 8;

// symmetric_lowpass_value of eight neighbouring windows, the window of
// output j starting at window + j: chain g holds outputs 2g and 2g + 1 (the
// two channels of each side by side), and every lane adds in the order of
// the one-value kernel.
template <std::size_t M>
DSP_INLINE void symmetric_lowpass_group(const std::array<double, M>& half_taps, double centre,
                                               const ChannelPair* window, ChannelPair* out) {
    FourLanes v0, v1, v2, v3;
    load_four(v0, &window[M]);
    load_four(v1, &window[M + 2]);
    load_four(v2, &window[M + 4]);
    load_four(v3, &window[M + 6]);
    FourLanes y0 = centre * v0, y1 = centre * v1, y2 = centre * v2, y3 = centre * v3;
    for (std::size_t t = 0; t < M; ++t) {
        FourLanes near0, near1, near2, near3, far0, far1, far2, far3;
        load_four(near0, &window[2 * M - t]);
        load_four(near1, &window[2 * M - t + 2]);
        load_four(near2, &window[2 * M - t + 4]);
        load_four(near3, &window[2 * M - t + 6]);
        load_four(far0, &window[t]);
        load_four(far1, &window[t + 2]);
        load_four(far2, &window[t + 4]);
        load_four(far3, &window[t + 6]);
        const double h = half_taps[t];
        y0 += h * (near0 + far0);
        y1 += h * (near1 + far1);
        y2 += h * (near2 + far2);
        y3 += h * (near3 + far3);
    }
    store_four(&out[0], y0);
    store_four(&out[2], y1);
    store_four(&out[4], y2);
    store_four(&out[6], y3);
}

// symmetric_lowpass_value of `count` neighbouring windows to out[0..count-1].
template <std::size_t M>
DSP_INLINE void symmetric_lowpass_run(const std::array<double, M>& half_taps, double centre,
                                             const ChannelPair* window, int count, ChannelPair* out) {
    int j = 0;
    for (; j + HALF_SAMPLE_GROUP <= count; j += HALF_SAMPLE_GROUP)
        symmetric_lowpass_group(half_taps, centre, &window[j], &out[j]);
    for (; j < count; ++j) out[j] = symmetric_lowpass_value(half_taps, centre, &window[j]);
}

// Doubles the rate of eight neighbouring values from from[0] on: for each
// value i, to[2i] is the plain value m steps back, from[i - m], and
// to[2i + 1] the half-sample value of the 2m values up to from[i], halfway
// between the two middle ones. Chains as in symmetric_lowpass_group.
template <std::size_t M>
DSP_INLINE void double_rate_group(const std::array<double, M>& half_taps, const ChannelPair* from,
                                         ChannelPair* to) {
    const ChannelPair* window = from - (2 * M - 1);
    FourLanes s0, s1, s2, s3;
    {
        FourLanes near0, near1, near2, near3, far0, far1, far2, far3;
        load_four(near0, &window[2 * M - 1]);
        load_four(near1, &window[2 * M + 1]);
        load_four(near2, &window[2 * M + 3]);
        load_four(near3, &window[2 * M + 5]);
        load_four(far0, &window[0]);
        load_four(far1, &window[2]);
        load_four(far2, &window[4]);
        load_four(far3, &window[6]);
        const double h = half_taps[0];
        s0 = h * (near0 + far0);
        s1 = h * (near1 + far1);
        s2 = h * (near2 + far2);
        s3 = h * (near3 + far3);
    }
    for (std::size_t t = 1; t < M; ++t) {
        FourLanes near0, near1, near2, near3, far0, far1, far2, far3;
        load_four(near0, &window[2 * M - 1 - t]);
        load_four(near1, &window[2 * M + 1 - t]);
        load_four(near2, &window[2 * M + 3 - t]);
        load_four(near3, &window[2 * M + 5 - t]);
        load_four(far0, &window[t]);
        load_four(far1, &window[t + 2]);
        load_four(far2, &window[t + 4]);
        load_four(far3, &window[t + 6]);
        const double h = half_taps[t];
        s0 += h * (near0 + far0);
        s1 += h * (near1 + far1);
        s2 += h * (near2 + far2);
        s3 += h * (near3 + far3);
    }
    // Plain and interpolated values alternate in the output.
    auto store_interleaved = [to, from](int g, const FourLanes& interpolated) {
        FourLanes plain;
        load_four(plain, &from[2 * g - static_cast<int>(M)]);
        store_four(&to[4 * g], __builtin_shufflevector(plain, interpolated, 0, 1, 4, 5));
        store_four(&to[4 * g + 2], __builtin_shufflevector(plain, interpolated, 2, 3, 6, 7));
    };
    store_interleaved(0, s0);
    store_interleaved(1, s1);
    store_interleaved(2, s2);
    store_interleaved(3, s3);
}

// double_rate_group over `count` values from from[0] on, to to[0..2 count - 1].
template <std::size_t M>
DSP_INLINE void double_rate_run(const std::array<double, M>& half_taps, const ChannelPair* from, int count,
                                       ChannelPair* to) {
    int i = 0;
    for (; i + HALF_SAMPLE_GROUP <= count; i += HALF_SAMPLE_GROUP) double_rate_group(half_taps, &from[i], &to[2 * i]);
    for (; i < count; ++i) {
        to[2 * i] = from[i - static_cast<int>(M)];
        to[2 * i + 1] = half_sample_value(half_taps, &from[i - static_cast<int>(2 * M - 1)]);
    }
}
