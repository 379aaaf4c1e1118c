/*
 * Turns one block of samples into its side-info parameters, in a fixed order of steps that pass
 * results on through params and the state record. Transient detection comes first, then the
 * spectra and the block power, which the gain step needs. The tone search then leaves its list in
 * state.tones for measure_levels. block_analysis_init must run once before the first block.
 */
#include "encoder/block_analysis.h"

#include "encoder/analysis_window.h"
#include "encoder/level_measure.h"
#include "encoder/power_spectrum.h"
#include "encoder/transient.h"

static_assert(ANALYSIS_LENGTH == FFT_LENGTH);
static_assert(SUBBLOCK_ENERGIES == QUARTER_ENERGIES);

void block_analysis_init(BlockAnalysisState& state) {
    make_analysis_window(state.window, ANALYSIS_LENGTH);
    fft_512_init(state.fft);
    tone_search_init(state.tones);
    state.block_power = 0.0;
}

void analyse_block(BlockAnalysisState& state, double (&analysis_buffer)[MAX_CHANNELS][ANALYSIS_LENGTH],
                   double (&subblock_energy)[SUBBLOCK_ENERGIES], int block_length, bool half_rate,
                   int first_band, BandParams& params) {
    const int channels = params.channels;
    detect_transient(subblock_energy, params);

    double block_power = 0.0;
    for (int c = 0; c < channels; ++c) {
        power_spectrum(state.window, analysis_buffer[c], state.fft, state.fft_buffer, state.power_spectrum[c],
                       block_power);
        // Shorter blocks overlap: the newest samples open the next window.
        if (block_length < ANALYSIS_LENGTH) {
            // For 384-frame blocks kept is 128. The move must follow power_spectrum, which needs
            // the old window; for 576 nothing is kept.
            const int kept = ANALYSIS_LENGTH - block_length;
            for (int n = 0; n < kept; ++n) {
                analysis_buffer[c][n] = analysis_buffer[c][block_length + n];
            }
        }
    }
    state.block_power = block_power;

    apply_transient_gain(params, subblock_energy, block_power, state.power_spectrum, channels);

    // Rolled only now, because apply_transient_gain still needs this block's energies.
    subblock_energy[0] = subblock_energy[4];
    for (int q = 1; q < SUBBLOCK_ENERGIES; ++q) {
        subblock_energy[q] = 1.0;
    }

    find_tones(state.tones, state.power_spectrum, channels, first_band, params.band_count, half_rate);
    measure_levels(params, state.tones.list, state.power_spectrum, first_band);
}
