// The low-band filters: the half-band splitter of the half-rate low band and
// the band low-pass of the full-rate low band, with their residual energies.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "encoder/band_lowpass.h"
#include "encoder/band_lowpass_table.h"
#include "encoder/halfband.h"
#include "encoder/halfband_table.h"
#include "tests/encoder/driver_filter_test_util.h"

namespace {

using driver_test::db;
using driver_test::fir_gain;
using driver_test::PI;

// Tests two filters in three ways: gain computed straight from the taps, output and residual
// energy for known signals, and equality of batched runs with frame-by-frame calls. The run
// helpers hand each frame to a filter call that overwrites it with the low band and returns the
// energy, and they gather both here. The half-band splitter yields one output per two input
// frames, the band low-pass one per frame. Filter states are function-local statics that outlive a
// call, so each use begins with the init function. Checks of settled output skip the opening
// frames, whose history is not yet full.
struct FilterRun {
    std::vector<double> low[2]; // low band per channel
    std::vector<double> energy;
};

// Feeds `frames` frames of amplitude * sin(2 pi f n) (cycles per input frame)
// to the half-band splitter as the driver does: pushed, filtered, pushed...
FilterRun run_halfband(int channels, double amplitude, double f, int frames) {
    static HalfbandState state;
    halfband_init(state);
    FilterRun run;
    for (int n = 0; n < frames; ++n) {
        double frame[2];
        for (int c = 0; c < channels; ++c) frame[c] = amplitude * std::sin(2.0 * PI * f * n);
        // Even frames only enter the history and odd frames produce output, so 4000 frames give
        // 2000 outputs; with an odd count the last frame yields none.
        if (n % 2 == 0) {
            halfband_push_scalar(state, channels, frame);
            continue;
        }
        run.energy.push_back(halfband_filter_scalar(state, channels, frame));
        for (int c = 0; c < channels; ++c) run.low[c].push_back(frame[c]);
    }
    return run;
}

// Index n of both results belongs to input frame n, unlike run_halfband, where index m belongs to
// frame 2m + 1. An amplitude of 0 with a nonzero offset turns the input into a constant.
FilterRun run_band_lowpass(int band, int channels, double amplitude, double f, int frames, double offset = 0.0) {
    static BandLowpassState state;
    band_lowpass_init(state, band);
    FilterRun run;
    for (int n = 0; n < frames; ++n) {
        double frame[2];
        for (int c = 0; c < channels; ++c) frame[c] = offset + amplitude * std::sin(2.0 * PI * f * n);
        run.energy.push_back(band_lowpass_filter_scalar(state, channels, frame));
        for (int c = 0; c < channels; ++c) run.low[c].push_back(frame[c]);
    }
    return run;
}

TEST(Halfband, TapsFormAHalfbandLowpass) {
    // The full 167-tap filter: the 84 listed taps at odd distances, 0.5 in the middle.
    double taps[167] = {};
    // Tap t lands on even index 2t, so the odd indices stay zero except the middle one, 83.
    // Indices 82 and 84 are at distance 1, indices 0 and 166 at distance 83.
    for (int t = 0; t < HALFBAND_TAPS; ++t) taps[2 * t] = HALFBAND_TAP_VALUES[t];
    taps[83] = HALFBAND_CENTRE_TAP;
    // At a quarter of the rate, symmetric taps at odd distances cancel and only the centre tap is
    // left, which is why the tolerance can be this tight.
    EXPECT_NEAR(fir_gain(taps, 167, 0.25), 0.5, 1e-12);
    EXPECT_NEAR(fir_gain(taps, 167, 0.0), 1.0, 2e-5);
    for (double f = 0.0; f <= 0.231; f += 0.0005) EXPECT_LT(std::fabs(db(fir_gain(taps, 167, f))), 0.01) << f;
    for (double f = 0.272; f <= 0.5; f += 0.0005) EXPECT_LT(db(fir_gain(taps, 167, f)), -92.0) << f;
}

TEST(Halfband, FirstOutputIsTheOldestTapTimesTheFirstFrame) {
    static HalfbandState state;
    halfband_init(state);
    double first[2] = {1000.0, -2000.0};
    double second[2] = {5.0, 7.0};
    halfband_push_scalar(state, 2, first);
    halfband_filter_scalar(state, 2, second);
    // Only the pushed frame contributes: it lies one frame before the output frame and meets a
    // single tap. The 5 and 7 handed to the filter call leave no trace in the low band, and the
    // opposite signs show that the channels stay apart.
    EXPECT_DOUBLE_EQ(second[0], -14.0 / 16777216.0 * 1000.0);
    EXPECT_DOUBLE_EQ(second[1], -14.0 / 16777216.0 * -2000.0);
}

TEST(Halfband, ConstantPassesWithNoResidual) {
    static HalfbandState state;
    halfband_init(state);
    for (int n = 0; n < 400; ++n) {
        double frame[1] = {1000.0};
        if (n % 2 == 0) {
            halfband_push_scalar(state, 1, frame);
        } else {
            const double energy = halfband_filter_scalar(state, 1, frame);
            // An output at frame n reaches back to frame n - 167, so the window is full from 167
            // on; the first output checked here is at frame 171.
            if (n > 170) {
                EXPECT_NEAR(frame[0], 1000.0, 0.02);
                // An error of 0.02 squares to 4e-4 and counts twice for one channel, giving 8e-4,
                // just inside this limit.
                EXPECT_LT(energy, 1e-3);
            }
        }
    }
}

// The lag of 84 frames is 10.5 periods of the 4 kHz sine, so it comes out inverted, and a lag
// wrong by one frame would shift it by 45 degrees, far outside the tolerance. The 15.0 leaves room
// for the 0.01 dB ripple, about 11.5 at this amplitude.
TEST(Halfband, FourKilohertzPassesWithLagAndTwelveGoesToTheResidual) {
    // 32 kHz input: 4 kHz is 1/8 of the rate, 12 kHz is 3/8.
    const FilterRun pass = run_halfband(1, 10000.0, 1.0 / 8.0, 4000);
    // Output m is the filtered input frame 2m + 1, centred 84 frames back.
    for (int m = 200; m < 2000; ++m)
        EXPECT_NEAR(pass.low[0][m], 10000.0 * std::sin(2.0 * PI / 8.0 * (2 * m + 1 - HALFBAND_DELAY)), 15.0) << m;

    const FilterRun stop = run_halfband(1, 10000.0, 3.0 / 8.0, 4000);
    EXPECT_LT(db(driver_test::peak(stop.low[0], 200) / 10000.0), -90.0);
    // All of the sine is residual: mean of 2 * (A sin)^2 is A^2.
    double mean = 0.0;
    // Outputs fall on odd frames and the lag is even, so the sine is met at odd multiples of 3/8
    // of a turn, where its square is 0.5. Each energy is then near 2 * 1e8 * 0.5 = 1e8.
    for (int m = 200; m < 2000; ++m) mean += stop.energy[m];
    EXPECT_NEAR(mean / 1800.0, 1e8, 1e6);
}

// The plain convolutions as written, oldest sample first, for comparison.
double plain_halfband(const std::vector<double>& x, int newest) {
    double acc = 0.0;
    for (int t = 0; t < HALFBAND_TAPS; ++t) {
        // For newest = 1 only t = 83 gives an index that exists, 1 - (167 - 166) = 0; frames
        // before the start count as zero.
        const int at = newest - (167 - 2 * t);
        acc += HALFBAND_TAP_VALUES[t] * (at >= 0 ? x[at] : 0.0);
    }
    return acc + 0.5 * (newest >= 84 ? x[newest - 84] : 0.0);
}

TEST(Halfband, SixteenBitInputGivesThePlainSumBitForBit) {
    std::vector<double> x(3000);
    unsigned seed = 12345;
    for (double& v : x) {
        seed = seed * 1103515245u + 12345u;
        // Unsigned arithmetic wraps by definition, and the upper half of the seed becomes a signed
        // 16-bit value. The fixed seed repeats the same input on every execution.
        v = static_cast<int16_t>(seed >> 16);
    }
    static HalfbandState state;
    halfband_init(state);
    for (int n = 0; n < 3000; ++n) {
        double frame[1] = {x[n]};
        if (n % 2 == 0) {
            halfband_push_scalar(state, 1, frame);
        } else {
            halfband_filter_scalar(state, 1, frame);
            ASSERT_EQ(frame[0], plain_halfband(x, n)) << n;
        }
    }
}

TEST(Halfband, RunsGiveTheFrameByFrameValuesBitForBit) {
    // Runs of both parities and starting phases, across the ring's wrap, on
    // fractional input (the converters' output), one and two channels.
    static HalfbandState single;
    static HalfbandState batched;
    // The runs start at frames 0, 1, 3, 6, 10, 15, 24, 88 and so on, so both odd and even counts
    // meet both phases. The first run pushes one frame and must give no output.
    const int runs[] = {1, 2, 3, 4, 5, 9, 64, 167, 170, 171, 256, 255};
    for (int channels = 1; channels <= 2; ++channels) {
        halfband_init(single);
        halfband_init(batched);
        int n = 0;
        for (int count : runs) {
            // The phase follows the running frame number, not the position in the run: a run of 2
            // starting at frame 1 filters frame 1 and pushes frame 2, giving one output.
            const bool first_filtered = n % 2 == 1;
            std::vector<double> in(static_cast<size_t>(count * channels));
            for (int i = 0; i < count; ++i) {
                for (int c = 0; c < channels; ++c) {
                    in[static_cast<size_t>(i * channels + c)] =
                        20000.0 * std::sin(0.37 * (n + i) + c) + 7000.0 * std::sin(2.9 * (n + i)) + 0.123 * (n + i);
                }
            }
            std::vector<double> out(in.size());
            std::vector<double> energy(static_cast<size_t>(count));
            const int outputs = halfband_run(batched, channels, in.data(), count, first_filtered, out.data(), energy.data());
            int m = 0;
            for (int i = 0; i < count; ++i, ++n) {
                double frame[2];
                for (int c = 0; c < channels; ++c) frame[c] = in[static_cast<size_t>(i * channels + c)];
                if (n % 2 == 0) {
                    halfband_push_scalar(single, channels, frame);
                    continue;
                }
                // Stops before out and energy are read past the values the batched call reported.
                ASSERT_LT(m, outputs);
                // This call also replaces frame with the low band, so it must come before the
                // channel comparison below.
                ASSERT_EQ(halfband_filter_scalar(single, channels, frame), energy[static_cast<size_t>(m)])
                    << count << " " << i;
                for (int c = 0; c < channels; ++c) {
                    ASSERT_EQ(frame[c], out[static_cast<size_t>(m * channels + c)]) << count << " " << i << " " << c;
                }
                ++m;
            }
            ASSERT_EQ(m, outputs) << count;
        }
    }
}

// Both stereo channels carry the same sine, so doubling the single channel's residual puts mono
// energy on the same scale as stereo.
TEST(Halfband, OneChannelCountsTwice) {
    const FilterRun mono = run_halfband(1, 8000.0, 0.3, 1000);
    const FilterRun stereo = run_halfband(2, 8000.0, 0.3, 1000);
    for (int m = 0; m < 500; ++m) EXPECT_EQ(mono.energy[m], stereo.energy[m]) << m;
}

TEST(BandLowpass, RowsHaveTheQuotedCentreAndFirstTaps) {
    // The centre tap of a low-pass is close to twice its edge in cycles per sample: row 5 has its
    // edge at 13/32, and 13/16 = 0.8125 is near the listed 0.81217.
    const double centre[BAND_LOWPASS_ROWS] = {0.50000000001073, 0.5629682519021,  0.62540638288026,
                                              0.68738650932502, 0.74934683811751, 0.81216538281082,
                                              0.87652526282619, 0.93735868498279};
    for (int b = 0; b < BAND_LOWPASS_ROWS; ++b) EXPECT_NEAR(BAND_LOWPASS_TABLE[b][50], centre[b], 1e-11) << b;
    EXPECT_NEAR(BAND_LOWPASS_TABLE[1][0], 1.034185288e-05, 2e-14);
    EXPECT_NEAR(BAND_LOWPASS_TABLE[1][1], -2.536315493e-05, 2e-14);
    EXPECT_NEAR(BAND_LOWPASS_TABLE[7][0], -9.36387439e-06, 2e-14);
    EXPECT_NEAR(BAND_LOWPASS_TABLE[7][1], 2.296958442e-05, 2e-14);
}

TEST(BandLowpass, EveryRowMeetsTheResponse) {
    // At a 32 kHz rate: edge (8 + b) kHz, ripple to 650 Hz below, stop from 850 Hz above.
    for (int b = 0; b < BAND_LOWPASS_ROWS; ++b) {
        const double* g = BAND_LOWPASS_TABLE[b].data();
        // Exact symmetry gives every frequency the same lag, which the comparisons with a delayed
        // sine rely on.
        for (int t = 0; t < BAND_LOWPASS_TAPS; ++t) ASSERT_EQ(g[t], g[BAND_LOWPASS_TAPS - 1 - t]);
        const double edge = (8 + b) / 32.0;
        EXPECT_NEAR(fir_gain(g, BAND_LOWPASS_TAPS, 0.0), 1.0, 2e-5) << b;
        // The gain has to fall through one half, -6.02 dB, within 30 Hz on either side of the
        // edge.
        const double below = db(fir_gain(g, BAND_LOWPASS_TAPS, edge - 30.0 / 32000.0));
        const double above = db(fir_gain(g, BAND_LOWPASS_TAPS, edge + 30.0 / 32000.0));
        EXPECT_GT(below, -6.02) << b;
        EXPECT_LT(above, -6.02) << b;
        for (double hz = 0.0; hz <= (8 + b) * 1000.0 - 650.0; hz += 10.0)
            EXPECT_LT(std::fabs(db(fir_gain(g, BAND_LOWPASS_TAPS, hz / 32000.0))), 0.07) << b << " " << hz;
        for (double hz = (8 + b) * 1000.0 + 850.0; hz <= 16000.0; hz += 10.0)
            EXPECT_LT(db(fir_gain(g, BAND_LOWPASS_TAPS, hz / 32000.0)), -79.4) << b << " " << hz;
    }
}

TEST(BandLowpass, ConstantPassesWithZeroResidual) {
    for (int channels : {1, 2}) {
        const FilterRun run = run_band_lowpass(5, channels, 0.0, 0.0, 300, 1000.0);
        for (int n = BAND_LOWPASS_TAPS; n < 300; ++n) {
            EXPECT_NEAR(run.low[0][n], 1000.0, 0.02);
            // Exactly zero is possible because the energy is cut to a whole number: a residual of
            // 0.02 squares to 4e-4, which truncates to 0.
            EXPECT_EQ(run.energy[n], 0.0);
        }
    }
}

TEST(BandLowpass, BandThreePassesTenAndRemovesTwelveKilohertz) {
    // Row 3 has its edge at 11 kHz, so 10 kHz lies below the pass limit of 10.35 kHz, and the 11.9
    // kHz used further down lies just above the stop limit of 11.85 kHz.
    const FilterRun pass = run_band_lowpass(3, 1, 10000.0, 10000.0 / 32000.0, 3000);
    for (int n = 200; n < 3000; ++n)
        EXPECT_NEAR(pass.low[0][n], 10000.0 * std::sin(2.0 * PI * 10000.0 / 32000.0 * (n - BAND_LOWPASS_DELAY)), 15.0);
    const FilterRun stop = run_band_lowpass(3, 1, 10000.0, 11900.0 / 32000.0, 3000);
    EXPECT_LT(db(driver_test::peak(stop.low[0], 200) / 10000.0), -79.0);
}

TEST(BandLowpass, EnergyIsAWholeNumberAndOneChannelCountsTwice) {
    const FilterRun mono = run_band_lowpass(0, 1, 3000.0, 0.4, 600);
    const FilterRun stereo = run_band_lowpass(0, 2, 3000.0, 0.4, 600);
    bool fractional_residual = false;
    for (int n = 0; n < 600; ++n) {
        EXPECT_EQ(mono.energy[n], std::floor(mono.energy[n]));
        EXPECT_EQ(stereo.energy[n], std::floor(stereo.energy[n]));
        // stereo: trunc(trunc(r^2) + r^2); mono: 2 * trunc(r^2).
        const double r = mono.low[0][n] - (n >= 50 ? 3000.0 * std::sin(2.0 * PI * 0.4 * (n - 50)) : 0.0);
        // The delayed sine in r is written in the same order of operations as in run_band_lowpass;
        // a last-bit difference could carry r2 across a whole number and change the truncated
        // value.
        const double r2 = r * r;
        if (r2 != std::floor(r2)) fractional_residual = true;
        EXPECT_EQ(mono.energy[n], 2.0 * std::trunc(r2)) << n;
        // With r2 = 2.7 both forms give 4, while truncating only the final sum of 5.4 would give
        // 5.
        EXPECT_EQ(stereo.energy[n], std::trunc(std::trunc(r2) + r2)) << n;
    }
    // Without a fractional square the truncation would never be exercised and the checks above
    // would prove little.
    EXPECT_TRUE(fractional_residual);
}

TEST(BandLowpass, RunsGiveTheFrameByFrameValuesBitForBit) {
    // Runs of every length parity, across the ring's wrap, on fractional input
    // (the converters' output), one and two channels.
    static BandLowpassState single;
    static BandLowpassState batched;
    const int runs[] = {1, 2, 3, 7, 64, 101, 102, 103, 250};
    for (int channels = 1; channels <= 2; ++channels) {
        band_lowpass_init(single, 5);
        band_lowpass_init(batched, 5);
        int n = 0;
        for (int count : runs) {
            std::vector<double> in(static_cast<size_t>(count * channels));
            // n advances while the input is built, so the signal continues smoothly from one run
            // to the next, as both filter histories do.
            for (int i = 0; i < count; ++i, ++n) {
                for (int c = 0; c < channels; ++c) {
                    in[static_cast<size_t>(i * channels + c)] =
                        20000.0 * std::sin(0.37 * n + c) + 7000.0 * std::sin(2.9 * n) + 0.123 * n;
                }
            }
            std::vector<double> out(in.size());
            std::vector<double> energy(static_cast<size_t>(count));
            band_lowpass_run(batched, channels, in.data(), out.data(), energy.data(), count);
            for (int i = 0; i < count; ++i) {
                double frame[2];
                for (int c = 0; c < channels; ++c) frame[c] = in[static_cast<size_t>(i * channels + c)];
                ASSERT_EQ(band_lowpass_filter_scalar(single, channels, frame), energy[static_cast<size_t>(i)])
                    << count << " " << i;
                for (int c = 0; c < channels; ++c) {
                    ASSERT_EQ(frame[c], out[static_cast<size_t>(i * channels + c)]) << count << " " << i << " " << c;
                }
            }
        }
    }
}

TEST(BandLowpass, FullScaleStereoEnergyPassesThirtyTwoBits) {
    static BandLowpassState state;
    band_lowpass_init(state, 0);
    double energy = 0.0;
    for (int n = 0; n < 300; ++n) {
        const double x = n % 2 == 0 ? 40000.0 : -40000.0; // half the rate: all residual
        double frame[2] = {x, x};
        energy = band_lowpass_filter_scalar(state, 2, frame);
    }
    // One channel's square, 1.6e9, still fits a signed 32-bit integer; the sum of two, 3.2e9, does
    // not.
    EXPECT_GT(energy, 2147483647.0);
    // Stop-band leakage of -79.4 dB, about 1.07e-4, can move the energy by roughly 7e5, which the
    // tolerance covers.
    EXPECT_NEAR(energy, 2.0 * 40000.0 * 40000.0, 1e6);
}

} // namespace
