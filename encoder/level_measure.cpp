#include "encoder/level_measure.h"

#include <cmath>

#include "encoder/tone_tracking.h"
#include "side_info/side_info_writer.h"

namespace {

constexpr int BAND_BINS = 16;
constexpr double MIN_TONE_LEVEL = 0.2;

int level_code(double units) {
    return quantize_level(expand_level(units), 0);
}

} // namespace

double level_units(double energy, double k) {
    return (20.0 * std::log10(std::sqrt(energy) * k) + 94.0) * LEVEL_UNIT_FACTOR;
}

double expand_level(double x) {
    if (x >= 40.0) {
        return x;
    }
    const double expanded = 2.0 * x - 40.0;
    return expanded < 0.0 ? 0.0 : expanded;
}

void measure_levels(BandParams& params, const ToneList& list, double (*spectra)[SPECTRUM_BINS],
                    int first_band) {
    const int channels = params.channels;

    double units[TONE_SLOTS][MAX_CHANNELS] = {};
    int kept = 0;
    for (int n = 0; n < list.count; ++n) {
        double loudest = 0.0;
        for (int c = 0; c < channels; ++c) {
            const double energy = list.energy[n][c];
            double u = energy > 0.0001 ? level_units(energy, TONE_LEVEL_K) : energy;
            if (u < MIN_TONE_LEVEL) {
                u = 0.0;
            }
            units[n][c] = u;
            if (u > loudest) {
                loudest = u;
            }
        }
        // A tone silent in every channel ends the list, even before louder ones.
        if (loudest < MIN_TONE_LEVEL) {
            break;
        }
        kept = n + 1;
    }

    for (int n = 0; n < TONE_SLOTS; ++n) {
        const bool on = n < kept;
        params.tone_on[n] = on ? 1 : 0;
        if (on) {
            params.tone_pos[n] = list.bin[n] - FIRST_HIGH_BIN;
        }
        for (int c = 0; c < channels; ++c) {
            params.tone_level[c][n] = on ? level_code(units[n][c]) : 0;
        }
    }

    track_tones(params);

    for (int c = 0; c < channels; ++c) {
        for (int j = 0; j < NOISE_BANDS; ++j) {
            if (j < first_band) {
                params.band_level[c][j] = 0;
                continue;
            }
            double energy = 0.0;
            const int start = FIRST_HIGH_BIN + BAND_BINS * j;
            for (int k = start; k < start + BAND_BINS; ++k) {
                energy += spectra[c][k];
            }
            double u = energy > 0.001 ? level_units(energy, BAND_LEVEL_K) : energy;
            if (u < 0.0) {
                u = 0.0;
            }
            params.band_level[c][j] = level_code(u);
        }
    }
}
