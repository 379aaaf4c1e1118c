#include "encoder/tone_search.h"

#include <iterator>

namespace {

constexpr int TONE_HALF_WIDTH = 2; // a tone owns its bin and two on each side
constexpr int BAND_BINS = 16;       // a noise band: 1/32 of the rate

// A peak is judged against the mean of the bins 3 to 5 away on either side,
// just outside the 5 bins a tone owns: the Blackman window's main lobe ends
// 3 bins from a sine's centre, so the mean sees its side lobes, not the sine.
constexpr int NEIGHBOURS = 6;
constexpr int NEIGHBOUR_REACH = 5;
// A peak must stand 12 dB (16 times) above that mean; a bin a tone held in
// the previous block counts double, so a tone that goes on needs only 9 dB
// and is taken before a new peak of the same height.
constexpr double PEAK_FACTOR = 16.0;
constexpr double HELD_TONE_BONUS = 2.0;

// In full-rate mode the bins just above a quarter of the rate lie in the
// transition of the low band, which still carries part of their energy.
constexpr double LOW_BIN_WEIGHT[] = {0.4, 0.5, 0.6, 0.7, 0.8, 0.9};

} // namespace

void tone_search_init(ToneSearchState& state) {
    for (bool& taken : state.prev_bin_taken) {
        taken = false;
    }
    state.list.count = 0;
}

void find_tones(ToneSearchState& state, double (*spectra)[SPECTRUM_BINS], int channels,
                int first_band, int band_count, bool half_rate) {
    if (!half_rate) {
        for (int c = 0; c < channels; ++c) {
            for (int i = 0; i < static_cast<int>(std::size(LOW_BIN_WEIGHT)); ++i) {
                spectra[c][FIRST_HIGH_BIN + i] *= LOW_BIN_WEIGHT[i];
            }
        }
    }
    double* const t = state.channel_sum;
    for (int k = 0; k < SPECTRUM_BINS; ++k) {
        double sum = spectra[0][k];
        for (int c = 1; c < channels; ++c) {
            sum += spectra[c][k];
        }
        t[k] = sum;
        state.bin_taken[k] = false;
    }
    for (int c = 0; c < channels; ++c) {
        for (int k = 0; k < SPECTRUM_BINS; ++k) {
            state.spectrum_copy[c][k] = spectra[c][k];
        }
    }

    const int first_bin = FIRST_HIGH_BIN + BAND_BINS * first_band;
    int last_bin = FIRST_HIGH_BIN - 1 + BAND_BINS * band_count;
    // The neighbourhood reaches NEIGHBOUR_REACH bins up; band_count is at
    // most 7, so this never bites for a valid record.
    if (last_bin > SPECTRUM_BINS - 1 - NEIGHBOUR_REACH) {
        last_bin = SPECTRUM_BINS - 1 - NEIGHBOUR_REACH;
    }
    // Whether a bin stands out of its neighbourhood does not change while the
    // tones are taken (only bin_taken does), so it is judged once per block.
    for (int i = first_bin; i <= last_bin; ++i) {
        const double mean = (t[i - 5] + t[i - 4] + t[i - 3] + t[i + 3] + t[i + 4] + t[i + 5]) / NEIGHBOURS;
        const double value = state.prev_bin_taken[i] ? t[i] * HELD_TONE_BONUS : t[i];
        state.peak_value[i] = value;
        state.is_peak[i] = value > PEAK_FACTOR * mean;
    }
    ToneList& list = state.list;
    list.count = 0;
    for (int n = 0; n < TONE_SLOTS; ++n) {
        int best_bin = -1;
        double best_value = 0.0;
        for (int i = first_bin; i <= last_bin; ++i) {
            const double value = state.peak_value[i];
            if (state.is_peak[i] && !state.bin_taken[i] && (best_bin < 0 || value > best_value)) {
                best_bin = i;
                best_value = value;
            }
        }
        if (best_bin < 0) {
            break;
        }
        list.bin[n] = best_bin;
        for (int c = 0; c < channels; ++c) {
            double energy = 0.0;
            for (int k = best_bin - TONE_HALF_WIDTH; k <= best_bin + TONE_HALF_WIDTH; ++k) {
                energy += state.spectrum_copy[c][k];
                spectra[c][k] = 0.0;
            }
            list.energy[n][c] = energy;
        }
        for (int k = best_bin - TONE_HALF_WIDTH; k <= best_bin + TONE_HALF_WIDTH; ++k) {
            state.bin_taken[k] = true;
        }
        list.count = n + 1;
    }
    for (int k = FIRST_HIGH_BIN; k < SPECTRUM_BINS; ++k) {
        state.prev_bin_taken[k] = state.bin_taken[k];
    }
}
