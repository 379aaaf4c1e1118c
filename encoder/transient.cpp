#include "encoder/transient.h"

namespace {

constexpr int ATTACK = 1;
constexpr int DECAY = 3;

} // namespace

void detect_transient(const double (&subblock_energy)[QUARTER_ENERGIES], BandParams& params) {
    double r_max = -1.0;
    double r_min = 1e8;
    int q_max = 0;
    int q_min = 0;
    for (int q = 0; q < 4; ++q) {
        const double r = subblock_energy[q + 1] / subblock_energy[q];
        if (r > r_max) {
            r_max = r;
            q_max = q;
        }
        if (r < r_min) {
            r_min = r;
            q_min = q;
        }
    }
    if (r_max > 4.0 && r_min > 0.25 && subblock_energy[q_max + 1] > 10000.0) {
        params.transient = ATTACK;
        params.transient_slot = q_max;
    } else if (r_min < 0.125 && r_max < 2.0 && subblock_energy[q_min] > 10000.0) {
        params.transient = DECAY;
        params.transient_slot = q_min;
    } else {
        params.transient = 0;
    }
}

void apply_transient_gain(const BandParams& params, const double (&subblock_energy)[QUARTER_ENERGIES],
                          double block_power, double (*spectra)[SPECTRUM_BINS], int channels) {
    if (params.transient == 0 || block_power == 0.0) {
        return;
    }
    const double g = subblock_energy[params.transient_slot + 1] / (21600.0 * block_power);
    const bool lifts_attack = params.transient == ATTACK && g > 1.0;
    const bool lowers_decay = params.transient == DECAY && g < 1.0;
    if (!lifts_attack && !lowers_decay) {
        return;
    }
    for (int c = 0; c < channels; ++c) {
        for (int k = 0; k < SPECTRUM_BINS; ++k) {
            spectra[c][k] *= g;
        }
    }
}
