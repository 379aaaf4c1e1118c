// Tone and band levels of one block, in the level units of the side info.
#pragma once

#include "encoder/power_spectrum.h"
#include "encoder/tone_search.h"
#include "side_info/band_params.h"

// Tone energies use K = 0.707/256, band energies 0.7071/256: two constants.
inline constexpr double TONE_LEVEL_K = 0.00276171875;
inline constexpr double BAND_LEVEL_K = 0.002762109375;
// 6 / (20 log10 2) as printed; computing it lands a few ulp away.
inline constexpr double LEVEL_UNIT_FACTOR = 0.9965784284662094;

// Level units of an energy: (20 log10(sqrt(E) K) + 94) * LEVEL_UNIT_FACTOR,
// one unit a sixth of an amplitude doubling. E must be positive.
double level_units(double energy, double k);

// x for x >= 40, else 2x - 40 but not below 0.
double expand_level(double x);

// Tone fields of `params` from `list` (cut at the first tone silent in every
// channel; slots past the list are switched off with level 0 and keep their
// position), then track_tones, then band_level[c][0..7] of the present
// channels from the spectra left by find_tones (0 below first_band). Only
// the fields of channels 0 .. params.channels - 1 are written.
void measure_levels(BandParams& params, const ToneList& list, double (*spectra)[SPECTRUM_BINS],
                    int first_band);
