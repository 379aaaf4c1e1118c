#include "encoder/power_spectrum.h"

static_assert(FFT_UPPER_FIRST == FIRST_HIGH_BIN && FFT_UPPER_FIRST + FFT_UPPER_BINS == SPECTRUM_BINS);

void power_spectrum(const double (&window)[FFT_LENGTH], const double (&samples)[FFT_LENGTH],
                    Fft512State& fft, double (&buffer)[FFT_LENGTH],
                    double (&spectrum)[SPECTRUM_BINS], double& block_power) {
    for (int n = 0; n < FFT_LENGTH; ++n) {
        buffer[n] = samples[n] * window[n] * (1.0 / 8192.0);
    }
    double re[FFT_UPPER_BINS];
    double im[FFT_UPPER_BINS];
    fft_512_upper(fft, buffer, re, im);
    for (int k = 0; k < FIRST_HIGH_BIN; ++k) {
        spectrum[k] = 0.0;
    }
    for (int k = FIRST_HIGH_BIN; k < SPECTRUM_BINS; ++k) {
        spectrum[k] = re[k - FIRST_HIGH_BIN] * re[k - FIRST_HIGH_BIN] + im[k - FIRST_HIGH_BIN] * im[k - FIRST_HIGH_BIN];
    }
    // The block power adds the bins one after the other.
    for (int k = FIRST_HIGH_BIN; k < SPECTRUM_BINS; ++k) {
        block_power += spectrum[k];
    }
}
