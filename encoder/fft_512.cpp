#include "encoder/fft_512.h"

#include <cmath>
#include <numbers>

void fft_512_init(Fft512State& state) {
    const double step = -2.0 * std::numbers::pi / FFT_LENGTH;
    for (int m = 0; m < FFT_LENGTH; ++m) {
        state.twiddle_cos[m] = std::cos(m * step);
        state.twiddle_sin[m] = std::sin(m * step);
    }
}

void fft_512(Fft512State& state, double (&buffer)[FFT_LENGTH]) {
    constexpr int HALF = FFT_LENGTH / 2;
    for (int n = 0; n < FFT_LENGTH; ++n) {
        state.re[0][n] = buffer[n];
        state.im[0][n] = 0.0;
    }
    // Nine stages, each reading one pair of arrays and writing the other, so
    // the bins come out in natural order without a bit-reversal pass.
    int from = 0;
    for (int half_length = HALF, groups = 1; half_length >= 1; half_length /= 2, groups *= 2) {
        const double* in_re = state.re[from];
        const double* in_im = state.im[from];
        double* out_re = state.re[1 - from];
        double* out_im = state.im[1 - from];
        for (int g = 0; g < groups; ++g) {
            const int d = g * half_length;
            const double w_re = state.twiddle_cos[d];
            const double w_im = state.twiddle_sin[d];
            for (int t = 0; t < half_length; ++t) {
                const double a_re = in_re[2 * d + t];
                const double a_im = in_im[2 * d + t];
                const double b_re = in_re[2 * d + half_length + t];
                const double b_im = in_im[2 * d + half_length + t];
                const double wb_re = w_re * b_re - w_im * b_im;
                const double wb_im = w_re * b_im + w_im * b_re;
                out_re[d + t] = a_re + wb_re;
                out_im[d + t] = a_im + wb_im;
                out_re[d + t + HALF] = a_re - wb_re;
                out_im[d + t + HALF] = a_im - wb_im;
            }
        }
        from = 1 - from;
    }
    const double* x_re = state.re[from];
    const double* x_im = state.im[from];
    buffer[0] = x_re[0];
    buffer[1] = x_re[HALF];
    for (int k = 1; k < HALF; ++k) {
        buffer[2 * k] = x_re[k];
        buffer[2 * k + 1] = x_im[k];
    }
}
