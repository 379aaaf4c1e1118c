#include "encoder/power_spectrum.h"

#include "encoder/simd_lanes.h"

static_assert(FFT_UPPER_FIRST == FIRST_HIGH_BIN && FFT_UPPER_FIRST + FFT_UPPER_BINS == SPECTRUM_BINS);
static_assert(FFT_LENGTH % 4 == 0 && FFT_UPPER_BINS % 4 == 0);

namespace {

// Scales 16-bit samples to about +-4, so that a full-scale sine's peak bin,
// (4 * 256)^2 with the window's mean of 1, stays near 1e6.
constexpr double SAMPLE_SCALE = 1.0 / 8192.0;

// buffer[n] = samples[n] * window[n] * SAMPLE_SCALE, four at a time.
DSP_INLINE void window_samples_lanes(const double* window, const double* samples, double* buffer) {
    for (int n = 0; n < FFT_LENGTH; n += 4) {
        FourLanes x, w;
        load_four(x, &samples[n]);
        load_four(w, &window[n]);
        store_four(&buffer[n], x * w * SAMPLE_SCALE);
    }
}
DSP_DISPATCH(window_samples, (const double* window, const double* samples, double* buffer), (window, samples, buffer))

// power[k] = re[k]^2 + im[k]^2 for the measured bins, four at a time.
DSP_INLINE void bin_powers_lanes(const double* re, const double* im, double* power) {
    for (int k = 0; k < FFT_UPPER_BINS; k += 4) {
        FourLanes r, i;
        load_four(r, &re[k]);
        load_four(i, &im[k]);
        store_four(&power[k], r * r + i * i);
    }
}
DSP_DISPATCH(bin_powers, (const double* re, const double* im, double* power), (re, im, power))

} // namespace

void power_spectrum(const double (&window)[FFT_LENGTH], const double (&samples)[FFT_LENGTH],
                    Fft512State& fft, double (&buffer)[FFT_LENGTH],
                    double (&spectrum)[SPECTRUM_BINS], double& block_power) {
    window_samples(window, samples, buffer);
    double re[FFT_UPPER_BINS];
    double im[FFT_UPPER_BINS];
    fft_512_upper(fft, buffer, re, im);
    for (int k = 0; k < FIRST_HIGH_BIN; ++k) {
        spectrum[k] = 0.0;
    }
    bin_powers(re, im, &spectrum[FIRST_HIGH_BIN]);
    // The block power adds the bins one after the other.
    for (int k = FIRST_HIGH_BIN; k < SPECTRUM_BINS; ++k) {
        block_power += spectrum[k];
    }
}
