#include "encoder/level_measure.h"

#include <cmath>

#include "encoder/tone_tracking.h"
#include "side_info/side_info_writer.h"

namespace {

// A noise band is 1/32 of the rate: 16 bins of the 512-point spectrum.
constexpr int BAND_BINS = 16;

// A tone level below this counts as none: a tone with none in every channel
// ends the list (its code would be 0 anyway, like every level below 20).
constexpr double MIN_TONE_LEVEL = 0.2;

// Energies at or below these keep log10 away from 0 and stand for their own
// level (about 0); their level units (2.8 for tones, 12.8 for bands) are
// below 20, where every code is 0 already, so the floor changes no code.
constexpr double MIN_TONE_ENERGY = 0.0001;
constexpr double MIN_BAND_ENERGY = 0.001;

// The offset of the level scale in dB. Measured with the analysis window and
// TONE_LEVEL_K: a full-scale sine (amplitude 32767) has a tone level of about
// 105 units and a sine of amplitude 1 one of about 15, so the codes' floor at
// 20 units lies near an amplitude of 1.8, a few steps of 16-bit samples.
constexpr double LEVEL_OFFSET_DB = 94.0;

// expand_level: levels from KNEE on keep their value; below it the scale is
// stretched twice about KNEE, so the levels from KNEE / 2 to KNEE fill the
// codes 0 to KNEE / 2 and quieter ones become 0.
constexpr double EXPAND_KNEE = 40.0;

int level_code(double units) {
    return quantize_level(expand_level(units), 0);
}

} // namespace

double level_units(double energy, double k) {
    return (20.0 * std::log10(std::sqrt(energy) * k) + LEVEL_OFFSET_DB) * LEVEL_UNIT_FACTOR;
}

double expand_level(double x) {
    if (x >= EXPAND_KNEE) {
        return x;
    }
    const double expanded = 2.0 * x - EXPAND_KNEE;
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
            double u = energy > MIN_TONE_ENERGY ? level_units(energy, TONE_LEVEL_K) : energy;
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
            double u = energy > MIN_BAND_ENERGY ? level_units(energy, BAND_LEVEL_K) : energy;
            if (u < 0.0) {
                u = 0.0;
            }
            params.band_level[c][j] = level_code(u);
        }
    }
}
