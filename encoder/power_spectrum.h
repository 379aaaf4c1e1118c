// The high-band power spectrum of one channel of a block.
#pragma once

#include "encoder/fft_512.h"

inline constexpr int SPECTRUM_BINS = 256;  // bin k at k/512 of the analysed rate
inline constexpr int FIRST_HIGH_BIN = 128; // bins below are not measured (kept 0)

// Windows the 512 samples (each times its weight times 1/8192) into `buffer`,
// transforms them and sets spectrum[k] = Re X(k)^2 + Im X(k)^2 for
// k = 128..255, adding each to `block_power` in bin order; bins 0..127 become 0.
void power_spectrum(const double (&window)[FFT_LENGTH], const double (&samples)[FFT_LENGTH],
                    Fft512State& fft, double (&buffer)[FFT_LENGTH],
                    double (&spectrum)[SPECTRUM_BINS], double& block_power);
