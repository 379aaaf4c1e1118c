#include "encoder/power_spectrum.h"

void power_spectrum(const double (&window)[FFT_LENGTH], const double (&samples)[FFT_LENGTH],
                    Fft512State& fft, double (&buffer)[FFT_LENGTH],
                    double (&spectrum)[SPECTRUM_BINS], double& block_power) {
    for (int n = 0; n < FFT_LENGTH; ++n) {
        buffer[n] = samples[n] * window[n] * (1.0 / 8192.0);
    }
    fft_512(fft, buffer);
    for (int k = 0; k < FIRST_HIGH_BIN; ++k) {
        spectrum[k] = 0.0;
    }
    for (int k = FIRST_HIGH_BIN; k < SPECTRUM_BINS; ++k) {
        const double re = buffer[2 * k];
        const double im = buffer[2 * k + 1];
        spectrum[k] = re * re + im * im;
        block_power += spectrum[k];
    }
}
