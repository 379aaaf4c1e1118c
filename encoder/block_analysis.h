// The encoder's block analysis: from one block's delayed samples and quarter
// energies to the side-info parameters of that block.
//
// One call per complete block. The state record holds everything the analysis
// keeps between blocks (the window, the transform's tables and the tone
// continuation flags) plus its per-block scratch, so nothing is allocated per
// block and several encodes may run side by side, each with its own record.
#pragma once

#include "encoder/fft_512.h"
#include "encoder/tone_search.h"
#include "side_info/band_params.h"

inline constexpr int ANALYSIS_LENGTH = 512;
inline constexpr int SUBBLOCK_ENERGIES = 5;

struct BlockAnalysisState {
    double window[ANALYSIS_LENGTH];          // normalised to average 1.0
    Fft512State fft;                         // twiddles and work arrays
    double fft_buffer[FFT_LENGTH];           // windowed samples in, packed spectrum out
    double power_spectrum[MAX_CHANNELS][SPECTRUM_BINS]; // bins 0..127 are 0
    double block_power;                      // P of the last block, before any correction
    ToneSearchState tones;                   // prev_bin_taken and the tone list

    BlockAnalysisState() = default;
    BlockAnalysisState(const BlockAnalysisState&) = delete;
    BlockAnalysisState& operator=(const BlockAnalysisState&) = delete;
};

// Builds the analysis window and the transform's tables and clears what
// persists from block to block (the tone continuation flags).
void block_analysis_init(BlockAnalysisState& state);

// One complete block: detect_transient from subblock_energy; each channel's power
// spectrum of analysis_buffer (including the move of samples 384..511 to 0..127
// for 384-frame blocks) and the block power; apply_transient_gain; the roll of
// subblock_energy (entry 0 takes entry 4, entries 1..4 become 1.0); find_tones and
// measure_levels (with track_tones). Fills `params`, whose channels, band_count,
// quantization, reserved and block_mode the driver has set. `first_band` is F
// (0 in half-rate mode), `half_rate` selects the low-bin weighting rule.
//
// `block_length` is 384 or 576; `params.channels` 1 or 2; `first_band` 0..7.
// Only the fields of the present channels are written. The writer's fields
// of `params` (prev_tone_on, prev_tone_pos, prev_tone_level) are read by the
// tone tracking and must hold what the last packet sent (all 0 before the first).
void analyse_block(BlockAnalysisState& state, double (&analysis_buffer)[MAX_CHANNELS][ANALYSIS_LENGTH],
                   double (&subblock_energy)[SUBBLOCK_ENERGIES], int block_length, bool half_rate,
                   int first_band, BandParams& params);
