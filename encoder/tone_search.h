// Tone search and the tone and band levels of one block.
#pragma once

#include "encoder/power_spectrum.h"
#include "side_info/band_params.h"

// Tone energies use K = 0.707/256, band energies 0.7071/256: two constants.
inline constexpr double TONE_LEVEL_K = 0.00276171875;
inline constexpr double BAND_LEVEL_K = 0.002762109375;
// 6 / (20 log10 2) as printed; computing it lands a few ulp away.
inline constexpr double LEVEL_UNIT_FACTOR = 0.9965784284662094;

struct ToneList {
    int count;                          // 0..4
    int bin[TONE_SLOTS];                // 128..255, in the order found
    double energy[TONE_SLOTS][MAX_CHANNELS]; // sum of the 5 bins around the tone
};

struct ToneSearchState {
    bool prev_bin_taken[SPECTRUM_BINS]; // bins within 2 of a tone in the last block
    bool bin_taken[SPECTRUM_BINS];      // this block's
    double channel_sum[SPECTRUM_BINS];  // T: sum of the channels' spectra
    double spectrum_copy[MAX_CHANNELS][SPECTRUM_BINS]; // C: before tone bins are cleared
    ToneList list;
};

// Clears the continuation flags (the start of an encode).
void tone_search_init(ToneSearchState& state);

// Level units of an energy: (20 log10(sqrt(E) K) + 94) * LEVEL_UNIT_FACTOR,
// one unit a sixth of an amplitude doubling. E must be positive.
double level_units(double energy, double k);

// x for x >= 40, else 2x - 40 but not below 0.
double expand_level(double x);

// Weights bins 128..133 by 0.4..0.9 unless `half_rate`, then finds up to four
// tones in the coded bins 128 + 16 first_band .. 127 + 16 band_count of the
// channels' summed spectrum; clears each tone's five bins in every spectrum and
// keeps the flags of the bins taken for the next block. Fills state.list.
// spectra: `channels` (1..2) spectra of SPECTRUM_BINS; first_band 0..7;
// band_count 0..7 (no tone is searched when first_band >= band_count).
void find_tones(ToneSearchState& state, double (*spectra)[SPECTRUM_BINS], int channels,
                int first_band, int band_count, bool half_rate);

// Tone fields of `params` from `list` (cut at the first tone silent in every
// channel), then track_tones, then band_level[c][0..7] of the present channels
// from the spectra left by find_tones (0 below first_band).
void measure_levels(BandParams& params, const ToneList& list, double (*spectra)[SPECTRUM_BINS],
                    int first_band);
