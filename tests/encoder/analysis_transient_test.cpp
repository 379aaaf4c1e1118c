// Transient decision on the quarter energies and the spectrum correction.
#include <gtest/gtest.h>

#include "encoder/transient.h"

namespace {

// Slot s is judged by the ratio energy[s + 1] / energy[s], so energy[0] is the last quarter of the
// previous block and the entries after it belong to the current one. In "attack in quarter 2" the
// jump from 1 to 50000 lies between entries 2 and 3, hence slot 2.
struct TransientCase {
    const char* name;
    double energy[QUARTER_ENERGIES];
    int transient;
    int slot; // expected slot; -1: left as it was
};

// Expected codes are 1 for an attack, 3 for a decay and 0 for neither. Both ratio limits are
// strict: 80000 / 20000 = 4 and 10000 / 80000 = 0.125 give 0, and a hair beyond gives a transient.
// The louder quarter of the pair must also exceed 10000.
const TransientCase TRANSIENT_CASES[] = {
    {"silence", {1.0, 1.0, 1.0, 1.0, 1.0}, 0, -1},
    {"steady", {50000.0, 51000.0, 49000.0, 50000.0, 50500.0}, 0, -1},
    {"attack in quarter 2", {1.0, 1.0, 1.0, 50000.0, 50000.0}, 1, 2},
    {"decay in quarter 2", {80000.0, 80000.0, 80000.0, 1.0, 1.0}, 3, 2},
    {"attack in quarter 0 from the previous block", {1.0, 20000.0, 20000.0, 20000.0, 20000.0}, 1, 0},
    {"decay from the previous block's last quarter", {20000.0, 1.0, 1.0, 1.0, 1.0}, 3, 0},
    {"jump of exactly 4 is no attack", {20000.0, 20000.0, 80000.0, 80000.0, 80000.0}, 0, -1},
    {"jump just above 4", {20000.0, 20000.0, 80000.0000001, 80000.0, 80000.0}, 1, 1},
    {"fall to exactly 0.125 is no decay", {80000.0, 80000.0, 10000.0, 10000.0, 10000.0}, 0, -1},
    {"fall just below 0.125", {80000.0, 80000.0, 9999.999, 9999.999, 9999.999}, 3, 1},
    {"attack into a quiet quarter (exactly 10000)", {1.0, 1.0, 10000.0, 10000.0, 10000.0}, 0, -1},
    {"attack into 10000.5", {1.0, 1.0, 10000.5, 10000.5, 10000.5}, 1, 1},
    {"decay from a quiet quarter (exactly 10000)", {10000.0, 10000.0, 1.0, 1.0, 1.0}, 0, -1},
    // r = 50000, 1, 0.1, 1: too deep a fall for an attack, too high a jump for a decay.
    {"jump above 4 with a fall below 0.125 elsewhere", {1.0, 50000.0, 50000.0, 5000.0, 5000.0}, 0, -1},
    // Equal ratios go to the earliest quarter; the later one would fail the energy test.
    {"attack: earliest of equal jumps", {1.0, 1.0, 20000.0, 4e8, 4e8}, 1, 1},
    {"decay: earliest of equal drops", {1e6, 1e6, 1e4, 1e4, 100.0}, 3, 1},
};

TEST(DetectTransient, CaseTable) {
    for (const TransientCase& c : TRANSIENT_CASES) {
        BandParams params{};
        // Both fields start with values that expose a wrong write: transient has to be overwritten
        // even when the answer is 0, while the slot has to stay 3. No row expects a detection in
        // slot 3, so the two outcomes cannot be confused.
        params.transient = 1;
        params.transient_slot = 3;
        detect_transient(c.energy, params);
        EXPECT_EQ(params.transient, c.transient) << c.name;
        EXPECT_EQ(params.transient_slot, c.slot < 0 ? 3 : c.slot) << c.name;
    }
}

struct GainCase {
    const char* name;
    int transient;
    int slot;
    double energy[QUARTER_ENERGIES];
    double block_power;
    double gain; // 1.0: spectra unchanged
};

// The gain is energy[slot + 1] / (21600 * block_power), used by an attack when above 1 and by a
// decay when below 1. "decay lowers" reads entry 2: 5400 / 21600 = 0.25.
const GainCase GAIN_CASES[] = {
    // Attack lifts: 43200 / (21600 * 1) = 2.
    {"attack lifts", 1, 2, {1.0, 1.0, 1.0, 43200.0, 1.0}, 1.0, 2.0},
    {"attack never lowers", 1, 2, {1.0, 1.0, 1.0, 10800.0, 1.0}, 1.0, 1.0},
    {"attack of gain exactly 1", 1, 0, {1.0, 21600.0, 1.0, 1.0, 1.0}, 1.0, 1.0},
    {"decay lowers", 3, 1, {1.0, 1.0, 5400.0, 1.0, 1.0}, 1.0, 0.25},
    {"decay never lifts", 3, 1, {1.0, 1.0, 43200.0, 1.0, 1.0}, 1.0, 1.0},
    {"no transient", 0, 1, {1.0, 1.0, 43200.0, 1.0, 1.0}, 1.0, 1.0},
    {"silent block: no gain rather than NaN", 1, 3, {1.0, 1.0, 1.0, 1.0, 50000.0}, 0.0, 1.0},
};

TEST(ApplyTransientGain, CaseTable) {
    for (const GainCase& c : GAIN_CASES) {
        BandParams params{};
        params.transient = c.transient;
        params.transient_slot = c.slot;
        double spectra[MAX_CHANNELS][SPECTRUM_BINS];
        for (int ch = 0; ch < MAX_CHANNELS; ++ch) {
            for (int k = 0; k < SPECTRUM_BINS; ++k) {
                // Values differ by bin and by channel, so a result written to the wrong place
                // shows up.
                spectra[ch][k] = k < FIRST_HIGH_BIN ? 0.0 : 1.0 + k + ch;
            }
        }
        apply_transient_gain(params, c.energy, c.block_power, spectra, 2);
        for (int ch = 0; ch < MAX_CHANNELS; ++ch) {
            for (int k = FIRST_HIGH_BIN; k < SPECTRUM_BINS; ++k) {
                // Exact comparison works because the gains 2, 0.25 and 1 are powers of two and
                // scale a double without rounding.
                ASSERT_EQ(spectra[ch][k], (1.0 + k + ch) * c.gain) << c.name << " ch " << ch << " bin " << k;
            }
        }
    }
}

TEST(ApplyTransientGain, MonoLeavesTheSecondSpectrumAlone) {
    BandParams params{};
    params.transient = 1;
    params.transient_slot = 0;
    // Slot 0 reads entry 1: 64800 / 21600 = 3, which turns 2.0 into 6.0 in the one channel passed.
    const double energy[QUARTER_ENERGIES] = {1.0, 64800.0, 1.0, 1.0, 1.0};
    double spectra[MAX_CHANNELS][SPECTRUM_BINS];
    for (auto& spectrum : spectra) {
        for (double& v : spectrum) {
            v = 2.0;
        }
    }
    apply_transient_gain(params, energy, 1.0, spectra, 1);
    EXPECT_EQ(spectra[0][200], 6.0);
    EXPECT_EQ(spectra[1][200], 2.0);
}

} // namespace
