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
// counted from the oldest sample of the window, x[n - 63].
constexpr int MID1 = KEEP - 32;
constexpr int MID2 = KEEP - 33;
constexpr int MID3 = KEEP - 35;

inline double clip_output(double y) {
    if (y >= 32767.0) return 32767.0;
    if (y <= -32767.0) return -32768.0;
    return y;
}

// Moves the last 63 values of every level to the front when the histories are full.
void make_room(NoiseBankState& s) {
    if (s.fill < CAPACITY) return;
    constexpr int from = CAPACITY - KEEP;
    std::memmove(s.level1, s.level1 + from, KEEP * sizeof s.level1[0]);
    std::memmove(s.level2, s.level2[from], KEEP * sizeof s.level2[0]);
    std::memmove(s.level3, s.level3[from], KEEP * sizeof s.level3[0]);
    s.fill = KEEP;
}

// Level 1 for the samples at first .. first + run - 1: u0 = mid + A1 into
// the first level-2 ring, u1 = mid - A1 into the second. Two neighbouring
// samples share a vector (their taps sit side by side), four pairs at a time.
#if DSP_HAS_WIDE
// Level 1, four neighbouring samples per vector and eight vectors at a time.
// Returns how many samples it did: a multiple of 32.
DSP_WIDE int level1_wide(NoiseBankState& s, int first, int run) {
    int i = 0;
    for (; i + 32 <= run; i += 32) {
        const double* x = s.level1 + first + i - KEEP;
        Double4 a[8] = {};
        for (int t = 0; t < 32; ++t) {
            const Double4 c = splat4(BANK_LEVEL1_KERNEL[t]);
#pragma GCC unroll 8
            for (int q = 0; q < 8; ++q)
                a[q] += c * load4(x + 4 * q + 2 * t);
        }
#pragma GCC unroll 8
        for (int q = 0; q < 8; ++q) {
            const Double4 m = splat4(0.5) * load4(x + 4 * q + MID1);
            const Double4 plus = m + a[q], minus = m - a[q];
            for (int g = 0; g < 4; ++g)
                store2(s.level2[first + i + 4 * q + g], Double2{plus[g], minus[g]});
        }
    }
    return i;
}
#endif

void level1(NoiseBankState& s, int first, int run) {
    int i = 0;
#if DSP_HAS_WIDE
    if (dsp_wide_available()) i = level1_wide(s, first, run);
#endif
    for (; i + 8 <= run; i += 8) {
        const double* x = s.level1 + first + i - KEEP;
        Double2 a0 = {0.0, 0.0}, a1 = {0.0, 0.0}, a2 = {0.0, 0.0}, a3 = {0.0, 0.0};
        for (int t = 0; t < 32; ++t) {
            const double c = BANK_LEVEL1_KERNEL[t];
            a0 += c * load2(x + 2 * t);
            a1 += c * load2(x + 2 + 2 * t);
            a2 += c * load2(x + 4 + 2 * t);
            a3 += c * load2(x + 6 + 2 * t);
        }
        const Double2 a[4] = {a0, a1, a2, a3};
        for (int q = 0; q < 4; ++q) {
            const Double2 m = 0.5 * load2(x + 2 * q + MID1);
            const Double2 plus = m + a[q], minus = m - a[q];
            store2(s.level2[first + i + 2 * q], Double2{plus[0], minus[0]});
            store2(s.level2[first + i + 2 * q + 1], Double2{plus[1], minus[1]});
        }
    }
    for (; i < run; ++i) {
        const double* x = s.level1 + first + i - KEEP;
        double a = 0.0;
        for (int t = 0; t < 32; ++t)
            a += BANK_LEVEL1_KERNEL[t] * x[2 * t];
        const double m = 0.5 * x[MID1];
        store2(s.level2[first + i], Double2{m + a, m - a});
    }
}

// Level 2: both level-1 outputs side by side. v(2e) = plus and v(2e + 1) =
// minus branch of ue go to the level-3 rings in that order.
inline void level2_put(NoiseBankState& s, int at, Double2 a, Double2 mid) {
    const Double2 plus = mid + a, minus = mid - a;
    store2(s.level3[at], Double2{plus[0], minus[0]});
    store2(s.level3[at] + 2, Double2{plus[1], minus[1]});
}

#if DSP_HAS_WIDE
// Level 2, two neighbouring samples (both rings of each) per vector and eight
// vectors at a time. Returns how many samples it did: a multiple of 16.
DSP_WIDE int level2_wide(NoiseBankState& s, int first, int run) {
    int i = 0;
    for (; i + 16 <= run; i += 16) {
        const double* ue = s.level2[first + i - KEEP];
        Double4 a[8] = {};
        for (int t = 0; t < 16; ++t) {
            const Double4 c = splat4(BANK_LEVEL2_KERNEL[t]);
#pragma GCC unroll 8
            for (int q = 0; q < 8; ++q)
                a[q] += c * load4(ue + 2 * (4 * t + 2 * q));
        }
#pragma GCC unroll 8
        for (int q = 0; q < 8; ++q) {
            const Double4 m = splat4(0.5) * load4(ue + 2 * (2 * q + MID2));
            const Double4 plus = m + a[q], minus = m - a[q];
            store4(s.level3[first + i + 2 * q], Double4{plus[0], minus[0], plus[1], minus[1]});
            store4(s.level3[first + i + 2 * q + 1], Double4{plus[2], minus[2], plus[3], minus[3]});
        }
    }
    return i;
}
#endif

void level2(NoiseBankState& s, int first, int run) {
    int i = 0;
#if DSP_HAS_WIDE
    if (dsp_wide_available()) i = level2_wide(s, first, run);
#endif
    for (; i + 4 <= run; i += 4) {
        const double* ue = s.level2[first + i - KEEP];
        Double2 a0 = {0.0, 0.0}, a1 = {0.0, 0.0}, a2 = {0.0, 0.0}, a3 = {0.0, 0.0};
        for (int t = 0; t < 16; ++t) {
            const double c = BANK_LEVEL2_KERNEL[t];
            const double* v = ue + 2 * (4 * t);
            a0 += c * load2(v);
            a1 += c * load2(v + 2);
            a2 += c * load2(v + 4);
            a3 += c * load2(v + 6);
        }
        const Double2 a[4] = {a0, a1, a2, a3};
        for (int g = 0; g < 4; ++g)
            level2_put(s, first + i + g, a[g], 0.5 * load2(ue + 2 * (g + MID2)));
    }
    for (; i < run; ++i) {
        const double* ue = s.level2[first + i - KEEP];
        Double2 a = {0.0, 0.0};
        for (int t = 0; t < 16; ++t)
            a += BANK_LEVEL2_KERNEL[t] * load2(ue + 2 * (4 * t));
        level2_put(s, first + i, a, 0.5 * load2(ue + 2 * MID2));
    }
}

// Where band b of sample i goes: out[b * band_stride + i * sample_stride].
struct BandOutput {
    double* out;
    int band_stride;
    int sample_stride;
};

// w(2b) = plus, w(2b + 1) = minus of ring b, put in frequency order by the
// permutation and clipped.
inline void put_bands(const BandOutput& o, int i, const double (&w)[NOISE_BANK_BANDS]) {
    double* sample = o.out + i * o.sample_stride;
    for (int j = 0; j < NOISE_BANK_BANDS; ++j)
        sample[BANK_OUTPUT_PERM[j] * o.band_stride] = clip_output(w[j]);
}

// Level 3: four rings as two vectors.
inline void level3_put(const BandOutput& o, int i, Double2 alo, Double2 ahi, Double2 mlo,
                       Double2 mhi) {
    const Double2 plo = mlo + alo, nlo = mlo - alo;
    const Double2 phi = mhi + ahi, nhi = mhi - ahi;
    const double w[NOISE_BANK_BANDS] = {plo[0], nlo[0], plo[1], nlo[1],
                                        phi[0], nhi[0], phi[1], nhi[1]};
    put_bands(o, i, w);
}

#if DSP_HAS_WIDE
DSP_WIDE inline __m256d clip4(__m256d y) {
    y = _mm256_blendv_pd(y, _mm256_set1_pd(-32768.0),
                         _mm256_cmp_pd(y, _mm256_set1_pd(-32767.0), _CMP_LE_OQ));
    return _mm256_blendv_pd(y, _mm256_set1_pd(32767.0),
                            _mm256_cmp_pd(y, _mm256_set1_pd(32767.0), _CMP_GE_OQ));
}

// Band `band` of four samples from i on, clipped.
DSP_WIDE inline void put4(const BandOutput& o, int band, int i, __m256d values) {
    double* at = o.out + band * o.band_stride + i * o.sample_stride;
    values = clip4(values);
    if (o.sample_stride == 1) {
        _mm256_storeu_pd(at, values);
        return;
    }
    double v[4];
    _mm256_storeu_pd(v, values);
    for (int g = 0; g < 4; ++g)
        at[g * o.sample_stride] = v[g];
}

// Rings of four samples to samples of four rings: c[r] holds ring r of each.
DSP_WIDE inline void transpose4(const __m256d (&x)[4], __m256d (&c)[4]) {
    const __m256d t0 = _mm256_unpacklo_pd(x[0], x[1]), t1 = _mm256_unpackhi_pd(x[0], x[1]);
    const __m256d t2 = _mm256_unpacklo_pd(x[2], x[3]), t3 = _mm256_unpackhi_pd(x[2], x[3]);
    c[0] = _mm256_permute2f128_pd(t0, t2, 0x20);
    c[1] = _mm256_permute2f128_pd(t1, t3, 0x20);
    c[2] = _mm256_permute2f128_pd(t0, t2, 0x31);
    c[3] = _mm256_permute2f128_pd(t1, t3, 0x31);
}

// Level 3, the four rings of one sample per vector and eight samples at a
// time; the outputs go out four samples of one band at a time. Returns how
// many samples it did: a multiple of 8.
DSP_WIDE int level3_wide(NoiseBankState& s, int first, int run, const BandOutput& o) {
    int i = 0;
    for (; i + 8 <= run; i += 8) {
        const double* vb = s.level3[first + i - KEEP];
        Double4 a[8] = {};
        for (int t = 0; t < 8; ++t) {
            const Double4 c = splat4(BANK_LEVEL3_KERNEL[t]);
#pragma GCC unroll 8
            for (int g = 0; g < 8; ++g)
                a[g] += c * load4(vb + 4 * (g + 8 * t));
        }
        for (int half = 0; half < 8; half += 4) {
            __m256d plus[4], minus[4];
            for (int g = 0; g < 4; ++g) {
                const Double4 m = splat4(0.5) * load4(vb + 4 * (half + g + MID3));
                plus[g] = m + a[half + g];
                minus[g] = m - a[half + g];
            }
            // w(2r) = plus, w(2r + 1) = minus of ring r.
            __m256d p[4], n[4];
            transpose4(plus, p);
            transpose4(minus, n);
            for (int r = 0; r < 4; ++r) {
                put4(o, BANK_OUTPUT_PERM[2 * r], i + half, p[r]);
                put4(o, BANK_OUTPUT_PERM[2 * r + 1], i + half, n[r]);
            }
        }
    }
    return i;
}
#endif

void level3(NoiseBankState& s, int first, int run, const BandOutput& o) {
    int i = 0;
#if DSP_HAS_WIDE
    if (dsp_wide_available()) i = level3_wide(s, first, run, o);
#endif
    for (; i + 2 <= run; i += 2) {
        const double* vb = s.level3[first + i - KEEP];
        Double2 lo0 = {0.0, 0.0}, hi0 = {0.0, 0.0}, lo1 = {0.0, 0.0}, hi1 = {0.0, 0.0};
        for (int t = 0; t < 8; ++t) {
            const double c = BANK_LEVEL3_KERNEL[t];
            lo0 += c * load2(vb + 4 * (8 * t));
            hi0 += c * load2(vb + 4 * (8 * t) + 2);
            lo1 += c * load2(vb + 4 * (1 + 8 * t));
            hi1 += c * load2(vb + 4 * (1 + 8 * t) + 2);
        }
        level3_put(o, i, lo0, hi0, 0.5 * load2(vb + 4 * MID3), 0.5 * load2(vb + 4 * MID3 + 2));
        level3_put(o, i + 1, lo1, hi1, 0.5 * load2(vb + 4 * (1 + MID3)),
                   0.5 * load2(vb + 4 * (1 + MID3) + 2));
    }
    for (; i < run; ++i) {
        const double* vb = s.level3[first + i - KEEP];
        Double2 lo = {0.0, 0.0}, hi = {0.0, 0.0};
        for (int t = 0; t < 8; ++t) {
            lo += BANK_LEVEL3_KERNEL[t] * load2(vb + 4 * (8 * t));
            hi += BANK_LEVEL3_KERNEL[t] * load2(vb + 4 * (8 * t) + 2);
        }
        level3_put(o, i, lo, hi, 0.5 * load2(vb + 4 * MID3), 0.5 * load2(vb + 4 * MID3 + 2));
    }
}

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
void split(NoiseBankState& state, const double* in, BandOutput o, int count) {
    while (count > 0) {
        make_room(state);
        const int first = state.fill;
        const int run = std::min(count, CAPACITY - first);
        std::memcpy(state.level1 + first, in, run * sizeof in[0]);
        state.fill += run;
        level1(state, first, run);
        level2(state, first, run);
        level3(state, first, run, o);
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

void noise_bank_split_bands(NoiseBankState& state, const double* in, double* out,
                            int band_stride, int count) {
    split(state, in, BandOutput{out, band_stride, 1}, count);
}

void noise_bank_split(NoiseBankState& state, double* values) {
    double bands[1][NOISE_BANK_BANDS];
    noise_bank_split_block(state, values, bands, 1);
    std::memcpy(values, bands[0], sizeof bands[0]);
}
