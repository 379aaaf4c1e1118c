// Tone search: the strongest clearly tonal peaks of a block's high band.
#pragma once

#include "encoder/power_spectrum.h"
#include "side_info/band_params.h"

struct ToneList {
    int count;                               // 0..4
    int bin[TONE_SLOTS];                     // 128..255, in the order found
    double energy[TONE_SLOTS][MAX_CHANNELS]; // sum of the 5 bins around the tone
};

struct ToneSearchState {
    bool prev_bin_taken[SPECTRUM_BINS]; // bins within 2 of a tone in the last block
    bool bin_taken[SPECTRUM_BINS];      // this block's
    double channel_sum[SPECTRUM_BINS];  // T: sum of the channels' spectra
    double spectrum_copy[MAX_CHANNELS][SPECTRUM_BINS]; // C: before tone bins are cleared
    double peak_value[SPECTRUM_BINS];  // T, doubled for a bin taken in the last block
    bool is_peak[SPECTRUM_BINS];       // above 16 times its neighbourhood mean
    ToneList list;
};

// Clears the continuation flags (the start of an encode).
void tone_search_init(ToneSearchState& state);

// Weights bins 128..133 by 0.4..0.9 unless `half_rate`, then finds up to four
// tones in the coded bins 128 + 16 first_band .. 127 + 16 band_count of the
// channels' summed spectrum. A bin qualifies when its sum (doubled if it was
// taken in the last block) is above 16 times the mean of the six bins at
// distance 3 to 5 and it is not within 2 bins of a tone found earlier in this
// block; the largest wins, the lowest bin on ties. Each tone's five bins are
// cleared in every spectrum (their energy before clearing goes to the list)
// and their flags are kept for the next block. Fills state.list.
//
// spectra: `channels` (1..2) spectra of SPECTRUM_BINS; first_band 0..7;
// band_count 0..7 (no tone is searched when first_band >= band_count).
void find_tones(ToneSearchState& state, double (*spectra)[SPECTRUM_BINS], int channels,
                int first_band, int band_count, bool half_rate);
