#include "encoder/fft_512.h"

#include <cmath>
#include <numbers>

#include "encoder/simd_lanes.h"

namespace {

constexpr int HALF = FFT_LENGTH / 2;

DoubleLanes splat(double v) {
    return DoubleLanes{v, v};
}

// Stages with 256 and 128 points per group see real values only: the
// imaginary parts are zero, so what they would add or multiply is left out.
// Results land in re[0] (real part) and im[0].
void real_stages(Fft512State& state, const double* x) {
    double* r1 = state.re[1];
    for (int t = 0; t < HALF; t += 2) {
        const DoubleLanes a = load_lanes(&x[t]);
        const DoubleLanes b = load_lanes(&x[HALF + t]);
        store_lanes(&r1[t], a + b);
        store_lanes(&r1[HALF + t], a - b);
    }
    constexpr int QUARTER = HALF / 2;
    double* r0 = state.re[0];
    double* i0 = state.im[0];
    // First group: the twiddle is 1.
    for (int t = 0; t < QUARTER; t += 2) {
        const DoubleLanes a = load_lanes(&r1[t]);
        const DoubleLanes b = load_lanes(&r1[QUARTER + t]);
        store_lanes(&r0[t], a + b);
        store_lanes(&i0[t], DoubleLanes{0.0, 0.0});
        store_lanes(&r0[HALF + t], a - b);
        store_lanes(&i0[HALF + t], DoubleLanes{0.0, 0.0});
    }
    const DoubleLanes w_re = splat(state.twiddle_cos[QUARTER]);
    const DoubleLanes w_im = splat(state.twiddle_sin[QUARTER]);
    for (int t = 0; t < QUARTER; t += 2) {
        const DoubleLanes a = load_lanes(&r1[HALF + t]);
        const DoubleLanes b = load_lanes(&r1[HALF + QUARTER + t]);
        const DoubleLanes wb_re = w_re * b;
        const DoubleLanes wb_im = w_im * b;
        store_lanes(&r0[QUARTER + t], a + wb_re);
        store_lanes(&i0[QUARTER + t], wb_im);
        store_lanes(&r0[HALF + QUARTER + t], a - wb_re);
        store_lanes(&i0[HALF + QUARTER + t], -wb_im);
    }
}

// One complex stage of H points per group (H = 2..64), from pair `From`
// into the other pair. Built once per stage so that the group and lane
// loops unroll.
template <int H, int From>
DSP_INLINE void complex_stage(Fft512State& state) {
    const double* in_re = state.re[From];
    const double* in_im = state.im[From];
    double* out_re = state.re[1 - From];
    double* out_im = state.im[1 - From];
    constexpr int GROUPS = HALF / H;
    for (int g = 0; g < GROUPS; ++g) {
        const int d = g * H;
        const double w_re = state.twiddle_cos[d];
        const double w_im = state.twiddle_sin[d];
        const int a = 2 * d;
        const int b = 2 * d + H;
        if constexpr (H >= 4) {
            const FourLanes wr = {w_re, w_re, w_re, w_re};
            const FourLanes wi = {w_im, w_im, w_im, w_im};
            for (int t = 0; t < H; t += 4) {
                FourLanes a_re, a_im, b_re, b_im;
                load_four(a_re, &in_re[a + t]);
                load_four(a_im, &in_im[a + t]);
                load_four(b_re, &in_re[b + t]);
                load_four(b_im, &in_im[b + t]);
                const FourLanes wb_re = wr * b_re - wi * b_im;
                const FourLanes wb_im = wr * b_im + wi * b_re;
                const FourLanes sum_re = a_re + wb_re, sum_im = a_im + wb_im;
                const FourLanes diff_re = a_re - wb_re, diff_im = a_im - wb_im;
                store_four(&out_re[d + t], sum_re);
                store_four(&out_im[d + t], sum_im);
                store_four(&out_re[d + t + HALF], diff_re);
                store_four(&out_im[d + t + HALF], diff_im);
            }
        } else {
            static_assert(H == 2);
            const DoubleLanes wr = splat(w_re);
            const DoubleLanes wi = splat(w_im);
            const DoubleLanes a_re = load_lanes(&in_re[a]);
            const DoubleLanes a_im = load_lanes(&in_im[a]);
            const DoubleLanes b_re = load_lanes(&in_re[b]);
            const DoubleLanes b_im = load_lanes(&in_im[b]);
            const DoubleLanes wb_re = wr * b_re - wi * b_im;
            const DoubleLanes wb_im = wr * b_im + wi * b_re;
            store_lanes(&out_re[d], a_re + wb_re);
            store_lanes(&out_im[d], a_im + wb_im);
            store_lanes(&out_re[d + HALF], a_re - wb_re);
            store_lanes(&out_im[d + HALF], a_im - wb_im);
        }
    }
}

// The complex stages, 64 down to 2 points per group, from pair 0 into pair 1
// and back; the last stage's input ends in pair 0.
DSP_INLINE void complex_stages_lanes(Fft512State& state) {
    complex_stage<64, 0>(state);
    complex_stage<32, 1>(state);
    complex_stage<16, 0>(state);
    complex_stage<8, 1>(state);
    complex_stage<4, 0>(state);
    complex_stage<2, 1>(state);
}
DSP_DISPATCH(complex_stages, (Fft512State& state), (state))

// Stages 1 to 8 from real samples; the last stage's input ends in pair 0.
void first_eight_stages(Fft512State& state, const double* x) {
    real_stages(state, x);
    complex_stages(state);
}

// The last stage's sums for bins k and k + 1 (k even): a + w b with a and b
// the neighbouring elements 2k, 2k + 1 (and 2k + 2, 2k + 3) of pair 0.
void last_stage_pair(const Fft512State& state, int k, DoubleLanes& x_re, DoubleLanes& x_im) {
    const double* in_re = state.re[0];
    const double* in_im = state.im[0];
    const DoubleLanes re_lo = load_lanes(&in_re[2 * k]);
    const DoubleLanes re_hi = load_lanes(&in_re[2 * k + 2]);
    const DoubleLanes im_lo = load_lanes(&in_im[2 * k]);
    const DoubleLanes im_hi = load_lanes(&in_im[2 * k + 2]);
    const DoubleLanes a_re = __builtin_shufflevector(re_lo, re_hi, 0, 2);
    const DoubleLanes b_re = __builtin_shufflevector(re_lo, re_hi, 1, 3);
    const DoubleLanes a_im = __builtin_shufflevector(im_lo, im_hi, 0, 2);
    const DoubleLanes b_im = __builtin_shufflevector(im_lo, im_hi, 1, 3);
    const DoubleLanes w_re = load_lanes(&state.twiddle_cos[k]);
    const DoubleLanes w_im = load_lanes(&state.twiddle_sin[k]);
    const DoubleLanes wb_re = w_re * b_re - w_im * b_im;
    const DoubleLanes wb_im = w_re * b_im + w_im * b_re;
    x_re = a_re + wb_re;
    x_im = a_im + wb_im;
}

} // namespace

void fft_512_init(Fft512State& state) {
    const double step = -2.0 * std::numbers::pi / FFT_LENGTH;
    for (int m = 0; m < FFT_LENGTH; ++m) {
        state.twiddle_cos[m] = std::cos(m * step);
        state.twiddle_sin[m] = std::sin(m * step);
    }
}

void fft_512(Fft512State& state, double (&buffer)[FFT_LENGTH]) {
    first_eight_stages(state, buffer);
    for (int k = 0; k < HALF; k += 2) {
        DoubleLanes x_re, x_im;
        last_stage_pair(state, k, x_re, x_im);
        store_lanes(&buffer[2 * k], __builtin_shufflevector(x_re, x_im, 0, 2));
        store_lanes(&buffer[2 * k + 2], __builtin_shufflevector(x_re, x_im, 1, 3));
    }
    // X(256) is the difference of the first butterfly of the last stage.
    const double b_re = state.re[0][1];
    const double b_im = state.im[0][1];
    const double wb_re = state.twiddle_cos[0] * b_re - state.twiddle_sin[0] * b_im;
    buffer[1] = state.re[0][0] - wb_re;
}

void fft_512_upper(Fft512State& state, const double (&samples)[FFT_LENGTH], double (&re)[FFT_UPPER_BINS],
                   double (&im)[FFT_UPPER_BINS]) {
    first_eight_stages(state, samples);
    for (int k = FFT_UPPER_FIRST; k < FFT_UPPER_FIRST + FFT_UPPER_BINS; k += 2) {
        DoubleLanes x_re, x_im;
        last_stage_pair(state, k, x_re, x_im);
        store_lanes(&re[k - FFT_UPPER_FIRST], x_re);
        store_lanes(&im[k - FFT_UPPER_FIRST], x_im);
    }
}
