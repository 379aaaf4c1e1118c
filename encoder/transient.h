// Transient detection on the quarter energies of a block, and the level
// correction of the block's spectra when a transient is found.
#pragma once

#include "encoder/power_spectrum.h"
#include "side_info/band_params.h"

inline constexpr int QUARTER_ENERGIES = 5; // entry 0: last quarter of the previous block

// From the ratios entry(q + 1) / entry(q), q = 0..3: sets params.transient to
// 1 (attack) or 3 (decay) with params.transient_slot the quarter, or to 0,
// leaving transient_slot as it was. Entries must be positive (they start at
// 1.0 and only grow by energies).
void detect_transient(const double (&subblock_energy)[QUARTER_ENERGIES], BandParams& params);

// When params.transient is set, scales bins 0..255 of the first `channels`
// spectra by g = entry(transient_slot + 1) / (21600 P) if that lifts an attack
// (g > 1) or lowers a decay (g < 1). A block power P of 0 leaves the spectra
// as they are (the gain would not be a number).
void apply_transient_gain(const BandParams& params, const double (&subblock_energy)[QUARTER_ENERGIES],
                          double block_power, double (*spectra)[SPECTRUM_BINS], int channels);
