#include "side_info/interpolator.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "side_info/decoder_tables.h"
#include "side_info/dsp_vector.h"

#if DSP_HAS_WIDE
#include <immintrin.h>
#endif

namespace {

constexpr int N = INTERPOLATOR_LENGTH;
static_assert(N == INTERPOLATOR_TAPS);
constexpr int KEEP = N - 1; // inputs before the newest that a window reads
constexpr int CAPACITY = KEEP + INTERPOLATOR_BLOCK;
constexpr int HALF_DELAY = 33; // phase 1 returns the input this many samples back

int reset(InterpolatorState& state) {
    std::memset(state.history, 0, sizeof state.history);
    std::memset(state.shifted, 0, sizeof state.shifted);
    state.fill = KEEP;
    return N;
}

// Moves the last 67 inputs to the front when the history is full.
inline void make_room(InterpolatorState& state) {
    if (state.fill < CAPACITY) return;
    std::memmove(state.history, state.history[CAPACITY - KEEP], KEEP * sizeof state.history[0]);
    std::memmove(state.shifted, state.shifted[CAPACITY - KEEP],
                 (KEEP - 1) * sizeof state.shifted[0]);
    state.fill = KEEP;
}

inline void append(InterpolatorState& state, int channels, const double* values) {
    const double second = channels > 1 ? values[1] : 0.0;
    double* slot = state.history[state.fill];
    slot[0] = values[0];
    slot[1] = second;
    double* copy = state.shifted[state.fill - 1];
    copy[0] = values[0];
    copy[1] = second;
    ++state.fill;
}

inline double clip_output(double y) {
    if (y >= 32767.0) return 32767.0;
    if (y <= -32767.0) return -32768.0;
    return y;
}

// Oldest first: h[0] meets x[n - 67], h[67] the newest sample. Both channels
// run side by side; each lane sums in tap order.
inline Double2 window_sum(const double* window) {
    Double2 sum = {0.0, 0.0};
    for (int t = 0; t < N; ++t)
        sum += INTERPOLATOR_KERNEL[t] * load2(window + 2 * t);
    return sum;
}

inline void put_phase0(double* out, int channels, Double2 sum, bool mirror) {
    for (int c = 0; c < channels; ++c)
        out[c] = clip_output(mirror ? -sum[c] : sum[c]);
}

void interpolate(InterpolatorState& state, int channels, double* values, int phase, bool mirror) {
    assert(channels >= 1 && channels <= INTERPOLATOR_CHANNELS);
    if (phase == 0) {
        make_room(state);
        append(state, channels, values);
        put_phase0(values, channels, window_sum(state.history[state.fill - N]), mirror);
    } else {
        const double* delayed = state.history[state.fill - 1 - HALF_DELAY];
        for (int c = 0; c < channels; ++c)
            values[c] = delayed[c];
    }
}

// The outputs of window g of a group: the phase-0 sum and the delayed input.
inline void put_pair(double* pair, int channels, Double2 sum, const double* delayed, bool mirror) {
    put_phase0(pair, channels, sum, mirror);
    for (int c = 0; c < channels; ++c)
        pair[INTERPOLATOR_CHANNELS + c] = delayed[c];
}

#if DSP_HAS_WIDE
constexpr int WIDE_GROUP = 16;

// One tap of eight pairs of windows, from the pairs' inputs at x, x + 4, ...
DSP_WIDE inline void wide_tap(Double4 (&sums)[8], Double4 h, const double* x) {
#pragma GCC unroll 8
    for (int q = 0; q < 8; ++q)
        sums[q] += h * load4(x + 4 * q);
}

// Sixteen neighbouring windows starting at input `first`: one Double4 holds
// windows 2q and 2q + 1 (both channels of each), since their samples sit side
// by side. Every lane adds its taps in order, as window_sum does. Each read
// is aligned: a pair starting at an even input comes from `history`, one
// starting at an odd input from `shifted`.
DSP_WIDE void wide_window_sums(const InterpolatorState& state, int first,
                               double (*sums)[INTERPOLATOR_CHANNELS]) {
    constexpr int S = INTERPOLATOR_CHANNELS;
    const bool even = first % 2 == 0;
    // Taps 0, 2, 4, ... read from `a`, taps 1, 3, 5, ... from `b`, both
    // advancing by two inputs per pair of taps.
    const double* a = even ? state.history[first] : state.shifted[first - 1];
    const double* b = even ? state.shifted[first] : state.history[first + 1];
    Double4 s[8] = {};
    for (int t = 0; t < N; t += 2) {
        // Opaque to the optimizer: otherwise it carries reads over to later
        // taps, runs out of registers and keeps a sum in memory.
        const double* x = a + S * t;
        const double* y = b + S * t;
        __asm__("" : "+r"(x), "+r"(y));
        wide_tap(s, splat4(INTERPOLATOR_KERNEL[t]), x);
        wide_tap(s, splat4(INTERPOLATOR_KERNEL[t + 1]), y);
    }
#pragma GCC unroll 8
    for (int q = 0; q < 8; ++q)
        store4(sums[2 * q], s[q]);
}

DSP_WIDE inline __m256d clip4(__m256d y) {
    y = _mm256_blendv_pd(y, _mm256_set1_pd(-32768.0),
                         _mm256_cmp_pd(y, _mm256_set1_pd(-32767.0), _CMP_LE_OQ));
    return _mm256_blendv_pd(y, _mm256_set1_pd(32767.0),
                            _mm256_cmp_pd(y, _mm256_set1_pd(32767.0), _CMP_GE_OQ));
}

// The outputs of a group: for each pair of windows, their (mirrored and
// clipped) sums and the delayed inputs, two output frames per window. A mono
// run fills the second lanes too, from the zeros its history holds there.
DSP_WIDE void wide_put_group(const InterpolatorState& state, int at, const double (*sums)[2],
                             double* out, bool mirror) {
    for (int g = 0; g < WIDE_GROUP; g += 2) {
        __m256d sum = _mm256_loadu_pd(sums[g]);
        if (mirror) sum = _mm256_xor_pd(sum, _mm256_set1_pd(-0.0)); // -x, zeros included
        sum = clip4(sum);
        const __m256d delayed = _mm256_loadu_pd(state.history[at + g - HALF_DELAY]);
        double* pair = out + 2 * INTERPOLATOR_CHANNELS * g;
        _mm256_storeu_pd(pair, _mm256_permute2f128_pd(sum, delayed, 0x20));
        _mm256_storeu_pd(pair + 4, _mm256_permute2f128_pd(sum, delayed, 0x31));
    }
}
#endif

void interpolate_block(InterpolatorState& state, int channels, const double* in, double* out,
                       int count, bool mirror) {
    assert(channels >= 1 && channels <= INTERPOLATOR_CHANNELS);
    constexpr int S = INTERPOLATOR_CHANNELS;
    while (count > 0) {
        make_room(state);
        const int first = state.fill;
        const int run = std::min(count, CAPACITY - first);
        if (channels == S) {
            std::memcpy(state.history[first], in, run * sizeof state.history[0]);
            std::memcpy(state.shifted[first - 1], in, run * sizeof state.shifted[0]);
            state.fill += run;
        } else {
            for (int i = 0; i < run; ++i)
                append(state, channels, in + S * i);
        }

        // Four windows at a time: independent sums keep the adder busy, and
        // each one still adds its taps in order, as the one-sample form does.
        int i = 0;
#if DSP_HAS_WIDE
        if (dsp_wide_available()) {
            for (; i + WIDE_GROUP <= run; i += WIDE_GROUP) {
                double sums[WIDE_GROUP][S];
                wide_window_sums(state, first + i - KEEP, sums);
                wide_put_group(state, first + i, sums, out + S * 2 * i, mirror);
            }
        }
#endif
        for (; i + 4 <= run; i += 4) {
            const double* w = state.history[first + i - KEEP];
            Double2 s0 = {0.0, 0.0}, s1 = {0.0, 0.0}, s2 = {0.0, 0.0}, s3 = {0.0, 0.0};
            for (int t = 0; t < N; ++t) {
                const double h = INTERPOLATOR_KERNEL[t];
                s0 += h * load2(w + S * t);
                s1 += h * load2(w + S * (t + 1));
                s2 += h * load2(w + S * (t + 2));
                s3 += h * load2(w + S * (t + 3));
            }
            const Double2 sums[4] = {s0, s1, s2, s3};
            for (int g = 0; g < 4; ++g)
                put_pair(out + S * 2 * (i + g), channels, sums[g],
                         state.history[first + i + g - HALF_DELAY], mirror);
        }
        for (; i < run; ++i)
            put_pair(out + S * 2 * i, channels, window_sum(state.history[first + i - KEEP]),
                     state.history[first + i - HALF_DELAY], mirror);
        in += S * run;
        out += S * 2 * run;
        count -= run;
    }
}

} // namespace

int lowband_interpolator_reset(InterpolatorState& state) {
    return reset(state);
}
int highband_interpolator_reset(InterpolatorState& state) {
    return reset(state);
}

void lowband_interpolate(InterpolatorState& state, int channels, double* values, int phase) {
    interpolate(state, channels, values, phase, false);
}

void highband_interpolate(InterpolatorState& state, int channels, double* values, int phase) {
    interpolate(state, channels, values, phase, true);
}

void lowband_interpolate_block(InterpolatorState& state, int channels, const double* in,
                               double* out, int count) {
    interpolate_block(state, channels, in, out, count, false);
}

void highband_interpolate_block(InterpolatorState& state, int channels, const double* in,
                                double* out, int count) {
    interpolate_block(state, channels, in, out, count, true);
}
