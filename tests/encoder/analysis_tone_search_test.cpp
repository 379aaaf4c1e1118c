// Tone search, tone and band levels on synthetic power spectra.
#include <gtest/gtest.h>

#include <cmath>

#include "encoder/level_measure.h"
#include "encoder/tone_search.h"

namespace {

constexpr double BACKGROUND = 1000.0;

class ToneSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        tone_search_init(state);
        flat();
        params.channels = 1;
        params.band_count = 7;
    }
    // Every measured bin of both channels at `level`, bins 0..127 zero.
    void flat(double level = BACKGROUND) {
        for (auto& spectrum : spectra) {
            for (int k = 0; k < SPECTRUM_BINS; ++k) {
                spectrum[k] = k < FIRST_HIGH_BIN ? 0.0 : level;
            }
        }
    }
    void search(int first_band = 0, bool half_rate = true) {
        find_tones(state, spectra, params.channels, first_band, params.band_count, half_rate);
    }
    void search_and_measure(int first_band = 0, bool half_rate = true) {
        search(first_band, half_rate);
        measure_levels(params, state.list, spectra, first_band);
    }

    ToneSearchState state;
    double spectra[MAX_CHANNELS][SPECTRUM_BINS];
    BandParams params{};
};

TEST_F(ToneSearchTest, FlatSpectrumHasNoTonesAndFullBands) {
    params.tone_pos[2] = 17; // positions of unused slots survive
    search_and_measure();
    EXPECT_EQ(state.list.count, 0);
    for (int n = 0; n < TONE_SLOTS; ++n) {
        EXPECT_EQ(params.tone_on[n], 0);
        EXPECT_EQ(params.tone_level[0][n], 0);
    }
    EXPECT_EQ(params.tone_pos[2], 17);
    for (int j = 0; j < NOISE_BANDS; ++j) {
        EXPECT_EQ(params.band_level[0][j], 42) << j; // E = 16000
    }
}

TEST_F(ToneSearchTest, SingleToneIsTakenOutOfItsBand) {
    spectra[0][150] = 1e6;
    search_and_measure();
    ASSERT_EQ(state.list.count, 1);
    EXPECT_EQ(state.list.bin[0], 150);
    EXPECT_EQ(state.list.energy[0][0], 1e6 + 4 * BACKGROUND);
    for (int k = 148; k <= 152; ++k) {
        EXPECT_EQ(spectra[0][k], 0.0) << k;
    }
    EXPECT_EQ(spectra[0][147], BACKGROUND);
    EXPECT_EQ(spectra[0][153], BACKGROUND);
    EXPECT_EQ(params.tone_on[0], 1);
    EXPECT_EQ(params.tone_pos[0], 22);
    EXPECT_EQ(params.tone_level[0][0], 51);
    EXPECT_EQ(params.band_level[0][0], 42);
    EXPECT_EQ(params.band_level[0][1], 41); // 11 bins left
    EXPECT_EQ(params.band_level[0][2], 42);
    for (int k = FIRST_HIGH_BIN; k < SPECTRUM_BINS; ++k) {
        EXPECT_EQ(state.prev_bin_taken[k], k >= 148 && k <= 152) << k;
    }
}

TEST_F(ToneSearchTest, HeightAgainstNeighbourhoodMeanIsStrict) {
    // Bin 150 against six background bins: exactly 16 times is not enough.
    spectra[0][150] = 16.0 * BACKGROUND;
    search();
    EXPECT_EQ(state.list.count, 0);
    spectra[0][150] = 16.0 * BACKGROUND + 1.0;
    search();
    EXPECT_EQ(state.list.count, 1);
}

TEST_F(ToneSearchTest, NeighbourhoodIsTheBinsAtDistanceThreeToFive) {
    // A second peak of 4e5 beside a tone of 1e6 at 150: inside the tone's own
    // five bins it is ignored by the mean (and then taken by the tone); at 3
    // to 5 bins it raises the mean above 1e6 / 16 and hides both; at 6 both count.
    struct Case {
        int distance;
        int tones;
    };
    for (Case c : {Case{1, 1}, Case{2, 1}, Case{3, 0}, Case{4, 0}, Case{5, 0}, Case{6, 2}}) {
        flat();
        spectra[0][150] = 1e6;
        spectra[0][150 + c.distance] = 4e5;
        tone_search_init(state);
        search();
        EXPECT_EQ(state.list.count, c.tones) << c.distance;
    }
}

TEST_F(ToneSearchTest, StrongestFirstAndLowerBinOnTies) {
    spectra[0][200] = 1e6;
    spectra[0][150] = 1e6;
    spectra[0][180] = 2e6;
    spectra[0][220] = 5e5; // a fifth tone is never searched
    spectra[0][235] = 1e6;
    search();
    ASSERT_EQ(state.list.count, 4);
    EXPECT_EQ(state.list.bin[0], 180);
    EXPECT_EQ(state.list.bin[1], 150);
    EXPECT_EQ(state.list.bin[2], 200);
    EXPECT_EQ(state.list.bin[3], 235);
}

TEST_F(ToneSearchTest, BinsWithinTwoOfAToneAreNeverTaken) {
    // 152 qualifies on its own (its mean skips 150), but belongs to the tone at
    // 150 and counts in that tone's energy.
    spectra[0][150] = 1e6;
    spectra[0][152] = 9e5;
    search();
    ASSERT_EQ(state.list.count, 1);
    EXPECT_EQ(state.list.bin[0], 150);
    EXPECT_EQ(state.list.energy[0][0], 1e6 + 9e5 + 3 * BACKGROUND);
}

TEST_F(ToneSearchTest, ContinuingBinNeedsHalfTheHeight) {
    spectra[0][150] = 1e6;
    search();
    ASSERT_EQ(state.list.count, 1);

    // Next block: 151 (taken last block) at 6e5 beats a fresh 1e6 at 200.
    flat();
    spectra[0][151] = 6e5;
    spectra[0][200] = 1e6;
    search();
    ASSERT_EQ(state.list.count, 2);
    EXPECT_EQ(state.list.bin[0], 151);
    EXPECT_EQ(state.list.bin[1], 200);

    // And qualifies at 8 times its mean: 151 is taken again, 160 was not.
    flat();
    spectra[0][152] = 10.0 * BACKGROUND;
    spectra[0][160] = 10.0 * BACKGROUND;
    search();
    ASSERT_EQ(state.list.count, 1);
    EXPECT_EQ(state.list.bin[0], 152);

    // A block with no tone clears the bonus.
    flat();
    search();
    flat();
    spectra[0][152] = 10.0 * BACKGROUND;
    search();
    EXPECT_EQ(state.list.count, 0);
}

TEST_F(ToneSearchTest, FullRateWeightsLowBinsAndSearchesFromTheFirstBand) {
    spectra[0][140] = 1e7; // band 0: below band 2, not searched
    spectra[0][170] = 1e6;
    search_and_measure(2, false);
    ASSERT_EQ(state.list.count, 1);
    EXPECT_EQ(state.list.bin[0], 170);
    const double weights[] = {0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0, 1.0};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(spectra[0][128 + i], BACKGROUND * weights[i]) << i;
    }
    EXPECT_EQ(params.band_level[0][0], 0);
    EXPECT_EQ(params.band_level[0][1], 0);
    EXPECT_EQ(params.band_level[0][2], 41);
    EXPECT_EQ(params.band_level[0][7], 42);
}

TEST_F(ToneSearchTest, HalfRateSearchesFromBin128WithoutWeighting) {
    spectra[0][131] = 1e6;
    search_and_measure(0, true);
    ASSERT_EQ(state.list.count, 1);
    EXPECT_EQ(state.list.bin[0], 131);
    EXPECT_EQ(spectra[0][134], BACKGROUND);
    EXPECT_EQ(params.tone_pos[0], 3);
}

TEST_F(ToneSearchTest, SearchStopsAtTheLastCodedBand) {
    params.band_count = 5; // 48 kHz: bins 128..207
    spectra[0][207] = 1e6;
    spectra[0][208] = 2e6;
    search();
    ASSERT_EQ(state.list.count, 1);
    EXPECT_EQ(state.list.bin[0], 207);
}

TEST_F(ToneSearchTest, FirstBandAtOrAboveBandCountSearchesNothing) {
    params.band_count = 6;
    spectra[0][230] = 1e6;
    search_and_measure(6, false);
    EXPECT_EQ(state.list.count, 0);
    for (int j = 0; j < 6; ++j) {
        EXPECT_EQ(params.band_level[0][j], 0) << j;
    }
    EXPECT_EQ(params.band_level[0][6], 51); // the tone stays in the band
    EXPECT_EQ(params.band_level[0][7], 42);
}

TEST_F(ToneSearchTest, SilentToneCutsTheList) {
    // The loudest tone has 5-bin energy 0.0001 (level 0); the second one's
    // skirt makes it audible, but the list ends at the first.
    const auto two_quiet_tones = [this](double first_peak) {
        flat(0.0);
        spectra[0][150] = first_peak;
        spectra[0][200] = 0.00005;
        for (int k : {198, 199, 201, 202}) {
            spectra[0][k] = 0.001;
        }
    };
    two_quiet_tones(0.0001);
    search_and_measure();
    ASSERT_EQ(state.list.count, 2);
    EXPECT_EQ(state.list.bin[1], 200);
    for (int n = 0; n < TONE_SLOTS; ++n) {
        EXPECT_EQ(params.tone_on[n], 0) << n;
    }

    // Just above 0.0001 the tone is kept, with level code 0.
    two_quiet_tones(0.00011);
    search_and_measure();
    EXPECT_EQ(params.tone_on[0], 1);
    EXPECT_EQ(params.tone_on[1], 1);
    EXPECT_EQ(params.tone_level[0][0], 0);
}

TEST_F(ToneSearchTest, StereoSumsChannelsAndMeasuresEach) {
    params.channels = 2;
    spectra[1][150] = 1e6;
    search_and_measure();
    ASSERT_EQ(state.list.count, 1);
    EXPECT_EQ(state.list.energy[0][0], 5 * BACKGROUND);
    EXPECT_EQ(state.list.energy[0][1], 1e6 + 4 * BACKGROUND);
    EXPECT_EQ(params.tone_level[0][0], 40);
    EXPECT_EQ(params.tone_level[1][0], 51);
    EXPECT_EQ(params.band_level[0][1], 41);
    EXPECT_EQ(params.band_level[1][1], 41);
}

TEST_F(ToneSearchTest, MonoLeavesChannelOneFieldsAlone) {
    for (int n = 0; n < TONE_SLOTS; ++n) {
        params.tone_level[1][n] = 9;
    }
    for (int j = 0; j < NOISE_BANDS; ++j) {
        params.band_level[1][j] = 7;
    }
    spectra[0][150] = 1e6;
    search_and_measure();
    for (int n = 0; n < TONE_SLOTS; ++n) {
        EXPECT_EQ(params.tone_level[1][n], 9);
    }
    for (int j = 0; j < NOISE_BANDS; ++j) {
        EXPECT_EQ(params.band_level[1][j], 7);
    }
}

TEST(LevelScale, ExpandLevelAndCodes) {
    struct Case {
        double u;
        double expanded;
    };
    for (Case c : {Case{45.5, 45.5}, Case{40.0, 40.0}, Case{39.5, 39.0}, Case{30.0, 20.0}, Case{20.0, 0.0},
                   Case{10.0, 0.0}, Case{0.0, 0.0}}) {
        EXPECT_EQ(expand_level(c.u), c.expanded) << c.u;
    }
    // One unit is a sixth of an amplitude doubling; 4x the energy is 6 units.
    EXPECT_NEAR(level_units(4.0, BAND_LEVEL_K) - level_units(1.0, BAND_LEVEL_K), 6.0, 1e-12);
    EXPECT_NE(level_units(1.0, TONE_LEVEL_K), level_units(1.0, BAND_LEVEL_K));
    EXPECT_NEAR(level_units(1.0, BAND_LEVEL_K), (20.0 * std::log10(0.7071 / 256.0) + 94.0) * LEVEL_UNIT_FACTOR,
                1e-12);
}

TEST_F(ToneSearchTest, QuietBandsGiveCodeZero) {
    flat(0.001 / 16.0); // E = 0.001: taken as its own level
    search_and_measure();
    EXPECT_EQ(params.band_level[0][3], 0);
    flat(0.0);
    search_and_measure();
    EXPECT_EQ(params.band_level[0][3], 0);
}

} // namespace
