// One block through the whole analysis: spectra, transient, tones, levels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>

#include "encoder/block_analysis.h"
#include "side_info/side_info_writer.h"

namespace {

// Holds everything one analysis reads and writes. The state, energies and parameters live on
// between calls of analyse within a test, so a second call stands for the next block of the same
// stream. Tests add signals to the buffer, which starts silent, and may replace the energies to
// stage an attack without touching the samples.
class BlockAnalysisTest : public ::testing::Test {
protected:
    void SetUp() override {
        state = std::make_unique<BlockAnalysisState>();
        block_analysis_init(*state);
        params.band_count = 6;
        params.channels = 1;
        clear_buffer();
        // Equal energies mean that no quarter stands out, so no transient is found unless a test
        // sets other values.
        for (double& e : energy) {
            e = 1.0;
        }
    }
    void clear_buffer() {
        for (auto& channel : buffer) {
            for (double& v : channel) {
                v = 0.0;
            }
        }
    }
    // A sine exactly on `bin` of the 512-point analysis.
    void add_sine(int channel, int bin, double amplitude, double phase = 0.3) {
        // Adds to what is there, so several calls mix tones. A whole number of cycles in 512
        // samples keeps each tone within the few bins of the window's main lobe.
        for (int n = 0; n < ANALYSIS_LENGTH; ++n) {
            buffer[channel][n] += amplitude * std::sin(2.0 * std::numbers::pi * bin * n / ANALYSIS_LENGTH + phase);
        }
    }
    void analyse(int block_length = 576, bool half_rate = true, int first_band = 0) {
        analyse_block(*state, buffer, energy, block_length, half_rate, first_band, params);
    }

    std::unique_ptr<BlockAnalysisState> state;
    double buffer[MAX_CHANNELS][ANALYSIS_LENGTH];
    double energy[SUBBLOCK_ENERGIES];
    BandParams params{};
};

// Tone positions count from bin 128: bin 200 gives 72 and bin 150 gives 22. A level step is about
// 2 dB, so amplitudes 10000 and 3000, some 10.5 dB apart, give 47 and 42.
TEST_F(BlockAnalysisTest, SteadyTonesKeepTheirSlotsFromBlockToBlock) {
    params.channels = 2;
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);

    add_sine(0, 200, 10000.0);
    add_sine(0, 150, 3000.0);
    add_sine(1, 150, 3000.0, 1.1);
    analyse();
    EXPECT_EQ(params.transient, 0);
    EXPECT_EQ(params.tone_on[0], 1);
    EXPECT_EQ(params.tone_pos[0], 72); // the louder one first
    EXPECT_EQ(params.tone_level[0][0], 47);
    EXPECT_EQ(params.tone_level[1][0], 0); // not in channel 1
    EXPECT_EQ(params.tone_on[1], 1);
    EXPECT_EQ(params.tone_pos[1], 22);
    EXPECT_EQ(params.tone_level[0][1], 42);
    EXPECT_EQ(params.tone_level[1][1], 42);
    EXPECT_EQ(params.tone_on[2], 0);
    EXPECT_EQ(params.tone_on[3], 0);
    for (int c = 0; c < 2; ++c) {
        for (int j = 0; j < NOISE_BANDS; ++j) {
            EXPECT_EQ(params.band_level[c][j], 0) << c << " " << j; // nothing but the tones
        }
    }
    ASSERT_EQ(write_side_info(stream, params, 1), 0);

    // Now the tone at 150 is the louder: found first, it goes back to slot 1.
    clear_buffer();
    add_sine(0, 200, 3000.0);
    add_sine(0, 151, 10000.0);
    add_sine(1, 151, 3000.0, 1.1);
    analyse();
    // The search lists the louder tone first, yet the parameters below keep bin 200 in slot 0 and
    // move slot 1 only from position 22 to 23, so slots follow the tones and not their loudness.
    EXPECT_EQ(state->tones.list.bin[0], 151);
    EXPECT_EQ(params.tone_pos[0], 72);
    EXPECT_EQ(params.tone_level[0][0], 42);
    EXPECT_EQ(params.tone_pos[1], 23);
    EXPECT_EQ(params.tone_level[0][1], 47);
    EXPECT_EQ(params.tone_level[1][1], 42);
    std::fclose(stream);
}

// Entry 0 of the energies belongs to the quarter before the block and entries 1 to 4 to its own
// quarters 0 to 3, so the jump at entry 3 is reported as slot 2. The sine in the buffer stays the
// same; only the energies are replaced before the second analysis.
TEST_F(BlockAnalysisTest, AttackLiftsTheLevelsToTheLoudQuarter) {
    add_sine(0, 150, 30.0);
    analyse();
    EXPECT_EQ(params.transient, 0);
    EXPECT_EQ(params.tone_level[0][0], 22);

    // Quarter 2 holds 50000 where the block's power stands for about 21600 P:
    // the spectrum is raised to it.
    const double attack[SUBBLOCK_ENERGIES] = {1.0, 1.0, 1.0, 50000.0, 50000.0};
    std::copy(std::begin(attack), std::end(attack), energy);
    analyse();
    EXPECT_EQ(params.transient, 1);
    EXPECT_EQ(params.transient_slot, 2);
    EXPECT_EQ(params.tone_level[0][0], 23);
    // The energies roll: the last quarter opens the next block.
    const double rolled[SUBBLOCK_ENERGIES] = {50000.0, 1.0, 1.0, 1.0, 1.0};
    for (int q = 0; q < SUBBLOCK_ENERGIES; ++q) {
        EXPECT_EQ(energy[q], rolled[q]) << q;
    }
}

// Raising a spectrum to the loud quarter has nothing to scale here, as the block's power is zero.
// The exact comparisons would also catch a NaN, which equals nothing.
TEST_F(BlockAnalysisTest, SilentBlockWithATransientStaysSilent) {
    const double attack[SUBBLOCK_ENERGIES] = {1.0, 1.0, 1.0, 50000.0, 50000.0};
    std::copy(std::begin(attack), std::end(attack), energy);
    analyse();
    EXPECT_EQ(params.transient, 1);
    EXPECT_EQ(state->block_power, 0.0);
    for (int n = 0; n < TONE_SLOTS; ++n) {
        EXPECT_EQ(params.tone_on[n], 0);
    }
    for (int j = 0; j < NOISE_BANDS; ++j) {
        EXPECT_EQ(params.band_level[0][j], 0) << j;
    }
    for (int k = 0; k < SPECTRUM_BINS; ++k) {
        ASSERT_EQ(state->power_spectrum[0][k], 0.0) << k;
    }
}

TEST_F(BlockAnalysisTest, ShortBlocksKeepTheirLast128SamplesForTheNextWindow) {
    params.band_count = 7;
    add_sine(0, 150, 3000.0);
    for (int n = 0; n < ANALYSIS_LENGTH; ++n) {
        buffer[1][n] = n; // not a channel of this mono block
    }
    double before[ANALYSIS_LENGTH];
    std::copy(std::begin(buffer[0]), std::end(buffer[0]), before);
    analyse(384, false, 0);
    EXPECT_EQ(params.tone_pos[0], 22); // measured on all 512 samples
    EXPECT_EQ(params.tone_level[0][0], 42);
    // A block of 384 new samples leaves 512 - 384 = 128 to carry over: samples 384 to 511 move to
    // the front, and the next 384 will fill the rest.
    for (int n = 0; n < 128; ++n) {
        ASSERT_EQ(buffer[0][n], before[384 + n]) << n;
    }
    // Beyond the moved part the old samples must still stand, which shows that the move writes
    // only the first 128.
    for (int n = 128; n < ANALYSIS_LENGTH; ++n) {
        ASSERT_EQ(buffer[0][n], before[n]) << n;
    }
    for (int n = 0; n < ANALYSIS_LENGTH; ++n) {
        ASSERT_EQ(buffer[1][n], n) << n;
    }
}

TEST_F(BlockAnalysisTest, WhiteNoiseGivesTheBandLevelOfItsPower) {
    // Uniform noise of variance a^2 / 3: each bin's expected power is
    // var * sum(w^2) / 8192^2, with sum(w^2) = 512 (0.42^2 + 0.5^2/2 + 0.08^2/2) / 0.42^2.
    // One block's band sums scatter by a few dB, so the codes are averaged
    // over 16 blocks.
    const double a = 3000.0;
    // With a = 3000 the window sum is about 884, the energy of a 16-bin band about 632, and the
    // expected code about 35.3.
    const double window_power = 512.0 * (0.42 * 0.42 + 0.125 + 0.0032) / (0.42 * 0.42);
    const double band_energy = 16.0 * (a * a / 3.0) * window_power / (8192.0 * 8192.0);
    const double units = (20.0 * std::log10(std::sqrt(band_energy) * (0.7071 / 256.0)) + 94.0) * 6.0 /
                         (20.0 * std::log10(2.0));
    const double expected = 0.5 * units;

    constexpr int BLOCKS = 16;
    params.channels = 2;
    unsigned seed = 2024;
    double code_sum[MAX_CHANNELS][NOISE_BANDS] = {};
    for (int block = 0; block < BLOCKS; ++block) {
        for (int c = 0; c < 2; ++c) {
            for (double& v : buffer[c]) {
                // The unsigned product wraps, and the upper 24 bits divided by 2^24 give a value
                // in [0, 1), stretched to [-a, a). The fixed seed makes each run see the same
                // noise.
                seed = seed * 1664525u + 1013904223u;
                v = a * (2.0 * (seed >> 8) / 16777216.0 - 1.0);
            }
        }
        analyse();
        // A peak taken for a tone would be removed from its band and pull that band's average
        // down.
        for (int n = 0; n < TONE_SLOTS; ++n) {
            EXPECT_EQ(params.tone_on[n], 0) << block;
        }
        for (int c = 0; c < 2; ++c) {
            for (int j = 0; j < NOISE_BANDS; ++j) {
                code_sum[c][j] += params.band_level[c][j];
            }
        }
    }
    for (int c = 0; c < 2; ++c) {
        for (int j = 0; j < NOISE_BANDS; ++j) {
            EXPECT_NEAR(code_sum[c][j] / BLOCKS, expected, 1.0) << c << " " << j;
        }
    }
}

// Bands are 16 bins wide from bin 128, so bin 140 lies in band 0 and bin 185 in band 3, at
// position 185 - 128 = 57. With first band 2, the tone at 140 must take no slot although it is as
// strong as the other.
TEST_F(BlockAnalysisTest, FullRateBandsBelowTheFirstAreZero) {
    add_sine(0, 140, 3000.0); // band 0, below the coded range
    add_sine(0, 185, 3000.0);
    analyse(576, false, 2);
    EXPECT_EQ(params.tone_on[0], 1);
    EXPECT_EQ(params.tone_pos[0], 57);
    EXPECT_EQ(params.tone_on[1], 0);
    EXPECT_EQ(params.band_level[0][0], 0);
    EXPECT_EQ(params.band_level[0][1], 0);
    EXPECT_EQ(params.band_level[0][3], 0); // the tone is taken out of band 3
}

} // namespace
