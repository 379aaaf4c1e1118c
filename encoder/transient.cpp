#include "encoder/transient.h"

namespace {

constexpr int ATTACK = 1;
constexpr int DECAY = 3;

// Energy ratios between neighbouring quarters. An attack is a jump of more
// than 6 dB (4x) in a block where no quarter falls by 6 dB or more; a decay
// a fall of more than 9 dB (1/8) in a block where no quarter rises by 3 dB
// (2x) or more. The two exclude each other, since 2 < 4.
constexpr double ATTACK_RISE = 4.0;
constexpr double ATTACK_MAX_FALL = 0.25;
constexpr double DECAY_FALL = 0.125;
constexpr double DECAY_MAX_RISE = 2.0;

// A quarter's energy must pass this for its jump or fall to count, so that a
// near-silent high band marks no transient however its energy jumps: over
// the 48 to 144 filter calls of a quarter (384 or 576 frames, half or full
// rate) it is a high-band RMS of 14 down to 8 in 16-bit units (summed over
// the channels), about -67 to -72 dBFS.
constexpr double MIN_TRANSIENT_ENERGY = 10000.0;

// Where the ratio scan starts: below every ratio, and above the smallest
// one, since the four ratios multiply to the last quarter's energy over the
// first's, and a quarter holds at least 1.0 and stays below 1e13 even at full
// scale, so they never all reach 1e8.
constexpr double RATIO_SCAN_MAX_START = -1.0;
constexpr double RATIO_SCAN_MIN_START = 1e8;

// The ratio of a quarter's residual energy to the block power P for a
// steady high band: for white noise above a quarter of the rate with
// variance s^2 per channel, a quarter of a 576-frame block in half-rate mode
// adds 72 calls of s^2, while P adds 256 s^2 sum(w^2) / 8192^2 over the 128
// upper bins, with sum(w^2) = 884.10 for the normalised Blackman window:
// 72 * 8192^2 / (256 * 884.10) = 21349, and about 21900 measured on such
// noise as the mean of the quotient. So g is about 1 when the transient quarter is
// as loud as the block; other modes scale it by a fixed factor (2/3 for
// 384-frame blocks, 2 at the full rate, 2 for mono, whose energy is doubled).
constexpr double QUARTER_TO_BLOCK_POWER = 21600.0;

} // namespace

void detect_transient(const double (&subblock_energy)[QUARTER_ENERGIES], BandParams& params) {
    double r_max = RATIO_SCAN_MAX_START;
    double r_min = RATIO_SCAN_MIN_START;
    int q_max = 0;
    int q_min = 0;
    for (int q = 0; q < QUARTER_ENERGIES - 1; ++q) {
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
    if (r_max > ATTACK_RISE && r_min > ATTACK_MAX_FALL && subblock_energy[q_max + 1] > MIN_TRANSIENT_ENERGY) {
        params.transient = ATTACK;
        params.transient_slot = q_max;
    } else if (r_min < DECAY_FALL && r_max < DECAY_MAX_RISE && subblock_energy[q_min] > MIN_TRANSIENT_ENERGY) {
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
    const double g = subblock_energy[params.transient_slot + 1] / (QUARTER_TO_BLOCK_POWER * block_power);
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
