#include "side_info/noise_bank.h"

#include <algorithm>
#include <cstring>

#include "side_info/decoder_tables.h"
#include "side_info/dsp_vector.h"

#if DSP_HAS_WIDE
#include <immintrin.h>
#endif

namespace {

constexpr int KEEP = NOISE_BANK_RING - 1; // older samples a window reads
constexpr int CAPACITY = NoiseBankState::LENGTH;

// Window offsets of the centre taps: x[n - 32], ue[n - 33], vb[n - 35],
// counted from the oldest sample of the window, x[n - 63]. The other taps
// of the three levels lie 2, 4 and 8 samples apart.
constexpr int MID1 = KEEP - 32;
constexpr int MID2 = KEEP - 33;
constexpr int MID3 = KEEP - 35;

inline double clip_output(double y) {
    if (y >= 32767.0) return 32767.0;
    if (y <= -32767.0) return -32768.0;
    return y;
}

// Moves the last 63 values of every ring to the front when the histories are full.
void make_room(NoiseBankState& s) {
    if (s.fill < CAPACITY) return;
    constexpr int from = CAPACITY - KEEP;
    std::memmove(s.level1, s.level1 + from, KEEP * sizeof s.level1[0]);
    for (double* ring : s.level2)
        std::memmove(ring, ring + from, KEEP * sizeof ring[0]);
    for (double* ring : s.level3)
        std::memmove(ring, ring + from, KEEP * sizeof ring[0]);
    s.fill = KEEP;
}

// Where band b of sample i goes: out[b * band_stride + i * sample_stride].
struct BandOutput {
    double* out;
    int band_stride;
    int sample_stride;
};

// The tap sum of one ring's window whose oldest value is x[0]: TAPS taps
// STRIDE apart, added in order.
template <int TAPS, int STRIDE> inline double tap_sum(const double* kernel, const double* x) {
    double a = 0.0;
    for (int t = 0; t < TAPS; ++t)
        a += kernel[t] * x[STRIDE * t];
    return a;
}

// The scalar reference form for the windows of eight neighbouring samples,
// two per vector (each lane the tap_sum sequence): a[q] holds the sums of the
// windows starting at x + 2q and x + 2q + 1.
template <int TAPS, int STRIDE>
inline void window_sums_scalar(const double* kernel, const double* x, Double2 (&a)[4]) {
    for (Double2& sum : a)
        sum = Double2{0.0, 0.0};
    for (int t = 0; t < TAPS; ++t) {
        const double c = kernel[t];
        for (int q = 0; q < 4; ++q)
            a[q] += c * load2(x + STRIDE * t + 2 * q);
    }
}

#if DSP_HAS_WIDE
// The same for 32 neighbouring samples, four per vector, bit for bit what
// window_sums_scalar gives: a[q] holds the sums of the windows starting at
// x + 4q .. x + 4q + 3.
template <int TAPS, int STRIDE>
DSP_WIDE inline void window_sums_wide(const double* kernel, const double* x, Double4 (&a)[8]) {
    for (Double4& sum : a)
        sum = Double4{};
    for (int t = 0; t < TAPS; ++t) {
        // Opaque to the optimizer: otherwise it carries reads over to later
        // taps, runs out of registers and keeps a sum in memory.
        const double* window = x + STRIDE * t;
        __asm__("" : "+r"(window));
        const Double4 c = splat4(kernel[t]);
#pragma GCC unroll 8
        for (int q = 0; q < 8; ++q)
            a[q] += c * load4(window + 4 * q);
    }
}

DSP_WIDE inline __m256d clip4(__m256d y) {
    y = _mm256_blendv_pd(y, _mm256_set1_pd(-32768.0),
                         _mm256_cmp_pd(y, _mm256_set1_pd(-32767.0), _CMP_LE_OQ));
    return _mm256_blendv_pd(y, _mm256_set1_pd(32767.0),
                            _mm256_cmp_pd(y, _mm256_set1_pd(32767.0), _CMP_GE_OQ));
}

// Band `band` of four samples from i on, clipped.
DSP_WIDE inline void store_band4(const BandOutput& o, int band, int i, Double4 values) {
    double* at = o.out + band * o.band_stride + i * o.sample_stride;
    const __m256d clipped = clip4(values);
    if (o.sample_stride == 1) {
        _mm256_storeu_pd(at, clipped);
        return;
    }
    double v[4];
    _mm256_storeu_pd(v, clipped);
    for (int g = 0; g < 4; ++g)
        at[g * o.sample_stride] = v[g];
}
#endif

#if DSP_HAS_WIDE
// Groups of 32 samples of one ring; returns how many samples it did.
template <int TAPS, int STRIDE, int MID, class Sink>
DSP_WIDE int wide_ring(const double* kernel, const double* ring, int first, int run,
                       const Sink& sink) {
    int i = 0;
    for (; i + 32 <= run; i += 32) {
        const double* x = ring + first + i - KEEP;
        Double4 a[8];
        window_sums_wide<TAPS, STRIDE>(kernel, x, a);
#pragma GCC unroll 8
        for (int q = 0; q < 8; ++q) {
            const Double4 m = splat4(BANK_CENTRE_TAP) * load4(x + 4 * q + MID);
            sink.put4(i + 4 * q, m + a[q], m - a[q]);
        }
    }
    return i;
}
#endif

// One ring of one level for the samples at first .. first + run - 1: the
// window sums a and the centre values m give plus = m + a and minus = m - a,
// which go to the sink by the index of the sample within the run.
template <int TAPS, int STRIDE, int MID, class Sink>
void filter_ring(const double* kernel, const double* ring, int first, int run, const Sink& sink) {
    int i = 0;
#if DSP_HAS_WIDE
    if (dsp_wide_available()) i = wide_ring<TAPS, STRIDE, MID>(kernel, ring, first, run, sink);
#endif
    for (; i + 8 <= run; i += 8) {
        const double* x = ring + first + i - KEEP;
        Double2 a[4];
        window_sums_scalar<TAPS, STRIDE>(kernel, x, a);
        for (int q = 0; q < 4; ++q) {
            const Double2 m = BANK_CENTRE_TAP * load2(x + 2 * q + MID);
            sink.put2(i + 2 * q, m + a[q], m - a[q]);
        }
    }
    for (; i < run; ++i) {
        const double* x = ring + first + i - KEEP;
        const double a = tap_sum<TAPS, STRIDE>(kernel, x);
        const double m = BANK_CENTRE_TAP * x[MID];
        sink.put1(i, m + a, m - a);
    }
}

// Levels 1 and 2: the outputs go to two rings of the next level.
struct RingSink {
    double* plus; // at the run's first sample
    double* minus;

#if DSP_HAS_WIDE
    DSP_WIDE void put4(int i, Double4 u, Double4 v) const {
        store4(plus + i, u);
        store4(minus + i, v);
    }
#endif
    void put2(int i, Double2 u, Double2 v) const {
        store2(plus + i, u);
        store2(minus + i, v);
    }
    void put1(int i, double u, double v) const {
        plus[i] = u;
        minus[i] = v;
    }
};

// Level 3: ring r gives w(2r) = plus and w(2r + 1) = minus, which go out
// clipped, in frequency order by the permutation.
struct BandSink {
    BandOutput o;
    int plus_band;
    int minus_band;

#if DSP_HAS_WIDE
    DSP_WIDE void put4(int i, Double4 u, Double4 v) const {
        store_band4(o, plus_band, i, u);
        store_band4(o, minus_band, i, v);
    }
#endif
    void put2(int i, Double2 u, Double2 v) const {
        for (int g = 0; g < 2; ++g)
            put1(i + g, u[g], v[g]);
    }
    void put1(int i, double u, double v) const {
        o.out[plus_band * o.band_stride + i * o.sample_stride] = clip_output(u);
        o.out[minus_band * o.band_stride + i * o.sample_stride] = clip_output(v);
    }
};

} // namespace

int noise_bank_reset(NoiseBankState& state) {
    std::memset(state.level1, 0, sizeof state.level1);
    std::memset(state.level2, 0, sizeof state.level2);
    std::memset(state.level3, 0, sizeof state.level3);
    state.fill = KEEP;
    return NOISE_BANK_RING;
}

namespace {

// Each level reads only values at least one sample (level 1), three (level 2)
// or seven (level 3) older than the newest, so a run can go level by level.
// Level 1 splits the input into u0 (plus) and u1 (minus); level 2 splits ue
// into v(2e) and v(2e + 1).
void split(NoiseBankState& state, const double* in, BandOutput o, int count) {
    NoiseBankState& s = state;
    while (count > 0) {
        make_room(s);
        const int first = s.fill;
        const int run = std::min(count, CAPACITY - first);
        std::memcpy(s.level1 + first, in, run * sizeof in[0]);
        s.fill += run;
        filter_ring<BANK_LEVEL1_TAPS, 2, MID1>(BANK_LEVEL1_KERNEL.data(), s.level1, first, run,
                                               RingSink{s.level2[0] + first, s.level2[1] + first});
        for (int e = 0; e < 2; ++e)
            filter_ring<BANK_LEVEL2_TAPS, 4, MID2>(
                BANK_LEVEL2_KERNEL.data(), s.level2[e], first, run,
                RingSink{s.level3[2 * e] + first, s.level3[2 * e + 1] + first});
        for (int r = 0; r < 4; ++r)
            filter_ring<BANK_LEVEL3_TAPS, 8, MID3>(
                BANK_LEVEL3_KERNEL.data(), s.level3[r], first, run,
                BandSink{o, BANK_OUTPUT_PERM[2 * r], BANK_OUTPUT_PERM[2 * r + 1]});
        in += run;
        o.out += run * o.sample_stride;
        count -= run;
    }
}

} // namespace

void noise_bank_split_block(NoiseBankState& state, const double* in,
                            double (*out)[NOISE_BANK_BANDS], int count) {
    split(state, in, BandOutput{out[0], 1, NOISE_BANK_BANDS}, count);
}

void noise_bank_split_bands(NoiseBankState& state, const double* in, double* out, int band_stride,
                            int count) {
    split(state, in, BandOutput{out, band_stride, 1}, count);
}

void noise_bank_split(NoiseBankState& state, double* values) {
    double bands[1][NOISE_BANK_BANDS];
    noise_bank_split_block(state, values, bands, 1);
    std::memcpy(values, bands[0], sizeof bands[0]);
}
