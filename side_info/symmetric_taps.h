// How every symmetric FIR table of the encoder and the decoder is stored.
//
// A linear-phase filter of N taps has tap(t) = tap(N - 1 - t), so a table
// keeps only its first (N + 1) / 2 taps: taps 0 .. N/2 - 1 and, when N is
// odd, the centre tap N/2 as the last entry. The helpers below rebuild the
// full kernel, or split off the outer taps and the centre, at compile time;
// they copy values and never compute any, so a kernel read through them is
// the stored table bit for bit.
#pragma once

#include <array>
#include <cstddef>

// Entries a symmetric table of `taps` taps stores.
constexpr std::size_t symmetric_stored(std::size_t taps) {
    return (taps + 1) / 2;
}

// The full kernel of a symmetric filter of N taps from its stored first half.
template <std::size_t N, typename T>
constexpr std::array<T, N> mirror_taps(const std::array<T, symmetric_stored(N)>& first) {
    std::array<T, N> full{};
    for (std::size_t t = 0; t < first.size(); ++t) {
        full[t] = first[t];
        full[N - 1 - t] = first[t];
    }
    return full;
}

// The N/2 taps before the centre, those that pair with a mirror tap.
template <std::size_t N, typename T>
constexpr std::array<T, N / 2> outer_taps(const std::array<T, symmetric_stored(N)>& first) {
    std::array<T, N / 2> outer{};
    for (std::size_t t = 0; t < outer.size(); ++t)
        outer[t] = first[t];
    return outer;
}

// The centre tap of a symmetric filter of an odd number N of taps.
template <std::size_t N, typename T>
constexpr T centre_tap(const std::array<T, symmetric_stored(N)>& first) {
    static_assert(N % 2 == 1, "only an odd-length filter has a centre tap");
    return first[N / 2];
}
