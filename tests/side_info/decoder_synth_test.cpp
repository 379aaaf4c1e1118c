// The high-band synthesis: glide arithmetic, block set-up, and where tones
// and noise bands land once the high-band interpolator has mirrored them.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <numbers>
#include <vector>

#include "side_info/band_params.h"
#include "side_info/highband_synth.h"
#include "side_info/interpolator.h"
#include "side_info/noise_bank.h"
#include "side_info/noise_source.h"

namespace {

TEST(DecoderGlide, StepArithmetic) {
    struct Case {
        int32_t to, from, steps, speed, expected;
    };
    const Case cases[] = {
        {288 * 100, 0, 288, 1, 100},
        {0, 288 * 100, 288, 1, -99},             // negative steps get +1
        {100, 0, 288, 1, 0},                     // truncation toward zero
        {0, 100, 288, 1, 0},                     // ... which leaves nothing to correct
        {0, 1000, 288, 1, -2},                   // -3.47 truncates to -3, plus 1
        {0, 1000, 288, 4, -11},                  // speed applies before the +1
        {2130706432, INT32_MIN, 288, 1, -58253}, // tone_pos 0 -> 1: wrapped difference
        {INT32_MIN, 2130706432, 288, 1, 58254},  // tone_pos 1 -> 0
        {INT32_MAX, INT32_MIN, 1, 1, 0},         // difference -1 wraps, no overflow trap
    };
    for (const Case& c : cases) {
        EXPECT_EQ(glide_step(c.to, c.from, c.steps, c.speed), c.expected)
            << c.to << " from " << c.from;
    }
}

TEST(DecoderGlide, FixedPointWrapsModulo32Bits) {
    EXPECT_EQ(to_fixed_16(256), 1 << 24);
    EXPECT_EQ(to_fixed_16(32768), INT32_MIN); // the rate of tone_pos 0
    EXPECT_EQ(to_fixed_16(65470), static_cast<int32_t>(65470u << 16));
    EXPECT_EQ(to_fixed_16(392772), -29097984); // the amplitude of a crafted level 255
}

TEST(DecoderGlide, LevelsToGainsAndAmplitudes) {
    struct Case {
        int32_t level, gain, amplitude;
    };
    const Case cases[] = {
        {0, 0, 0},          {1, 1, 0},          {176, 32768, 4096},   {187, 61857, 7732},
        {188, 65470, 8192}, {191, 65470, 9741}, {255, 65470, 392772}, // a level code above the
                                                                      // writer's range: only the
                                                                      // gain is capped
    };
    for (const Case& c : cases) {
        EXPECT_EQ(band_gain_for_level(c.level), c.gain) << c.level;
        EXPECT_EQ(tone_amplitude_for_level(c.level), c.amplitude) << c.level;
    }
}

// Runs the synthesis with the decoder's noise and high-band interpolator,
// block by block, keeping channel 0 of the output.
struct Renderer {
    HighbandSynth synth;
    NoiseBankState bank;
    NoiseSource noise;
    InterpolatorState interpolator;
    std::vector<double> out;

    Renderer() {
        highband_synth_reset(synth);
        noise_bank_reset(bank);
        highband_interpolator_reset(interpolator);
    }

    // `each_step` sees the state after every step of the block.
    void block(const BandParams& params, const std::function<void(int)>& each_step = {}) {
        highband_synth_start_block(synth, params);
        int step = 0;
        do {
            double sub[NOISE_BANDS] = {
                static_cast<double>(((noise_next(noise) & 0xFFFF) - 32768) * 63500) / 65536.0};
            noise_bank_split(bank, sub);
            double high[MAX_CHANNELS] = {};
            highband_synth_step(synth, 1, sub, high);
            for (int phase = 0; phase < 2; ++phase) {
                highband_interpolate(interpolator, 1, high, phase);
                out.push_back(high[0]);
            }
            if (each_step) each_step(step);
            ++step;
        } while (synth.block_position != 0);
    }
};

BandParams mono_params() {
    BandParams p{};
    p.channels = 1;
    return p;
}

BandParams tone(int pos, int level) {
    BandParams p = mono_params();
    p.tone_on[0] = 1;
    p.tone_pos[0] = pos;
    p.tone_level[0][0] = level;
    return p;
}

TEST(DecoderSynth, ToneStartsWithoutGlideStaysWithGlideStopsWithFade) {
    Renderer r;
    HighbandSynth& s = r.synth;

    // Starting: at its new rate at once; the amplitude rises from 0.
    const BandParams start = tone(10, 188);
    highband_synth_start_block(s, start);
    EXPECT_EQ(s.rate_target[0], 118 * 256);
    EXPECT_EQ(s.rate_now[0], to_fixed_16(118 * 256));
    EXPECT_EQ(s.rate_step[0], 0);
    EXPECT_EQ(s.amplitude_now[0][0], 0);
    EXPECT_EQ(s.amplitude_target[0][0], 8192);
    EXPECT_EQ(s.amplitude_step[0][0], 1864135);
    EXPECT_EQ(s.speed, 1);
    highband_synth_reset(s);
    r.block(start);
    EXPECT_NEAR(s.amplitude_now[0][0] / 65536.0, 8192.0, 1.0);

    // Staying on at a new position: the rate glides over the whole block.
    int32_t halfway_rate = 0;
    r.block(tone(20, 188), [&](int step) {
        if (step == 143) halfway_rate = s.rate_now[0];
    });
    EXPECT_EQ(s.amplitude_now[0][0], to_fixed_16(8192)); // amplitude unchanged
    EXPECT_NEAR(halfway_rate / 65536.0, 113 * 256, 1.0);
    // The +1 on a negative step leaves the glide just short of its target.
    EXPECT_GT(s.rate_now[0], to_fixed_16(108 * 256));
    EXPECT_LT(s.rate_now[0], to_fixed_16(108 * 256) + 576);

    // Switched off: the rate holds while the amplitude fades out over the block.
    int32_t halfway_amplitude = 0;
    BandParams off = tone(20, 188);
    off.tone_on[0] = 0;
    r.block(off, [&](int step) {
        EXPECT_EQ(s.rate_now[0], to_fixed_16(108 * 256));
        if (step == 143) halfway_amplitude = s.amplitude_now[0][0];
    });
    EXPECT_NEAR(halfway_amplitude / 65536.0, 4096.0, 1.0);
    EXPECT_GE(s.amplitude_now[0][0], 0);
    EXPECT_LT(s.amplitude_now[0][0], 576);
}

// A tone at tone_pos p sounds at (128 + p) / 512 of the output rate with its
// full amplitude, even at p = 0 (half the synthesis rate), where its phase
// starts at a quarter cycle. (Just above p = 0 the interpolator's transition
// band halves it, which is why p = 1 .. 8 are not in the table.)
TEST(DecoderSynth, ToneFrequencyAfterMirroring) {
    auto power_at = [](const std::vector<double>& x, std::size_t from, double cycles) {
        double re = 0.0, im = 0.0;
        for (std::size_t i = from; i < x.size(); ++i) {
            const double a = 2.0 * std::numbers::pi * cycles * static_cast<double>(i);
            re += x[i] * std::cos(a);
            im += x[i] * std::sin(a);
        }
        const double n = static_cast<double>(x.size() - from);
        return (re * re + im * im) / (n * n / 4.0); // a sine of amplitude A gives A^2
    };
    for (int p : {0, 16, 37, 127}) {
        SCOPED_TRACE(p);
        Renderer r;
        const BandParams params = tone(p, 188);
        r.block(params);
        if (p == 0) {
            EXPECT_EQ(r.synth.phase[0] % 32768, 16384);
        }
        for (int b = 0; b < 4; ++b)
            r.block(params);
        const std::size_t settled = 576; // past the start-up glide
        const double f = (128.0 + p) / 512.0;
        EXPECT_NEAR(std::sqrt(power_at(r.out, settled, f)), 8192.0, 8192.0 * 0.01);
        EXPECT_LT(std::sqrt(power_at(r.out, settled, f + 0.01)), 8192.0 * 0.01);
    }
}

// Band j of the stream comes out in (8 + j) / 32 .. (9 + j) / 32 of the
// output rate: the bank's bands are taken in reverse and then mirrored.
TEST(DecoderSynth, NoiseBandPlacementAfterMirroring) {
    constexpr int N = 512;
    std::vector<double> cos_table(N), sin_table(N), window(N);
    for (int i = 0; i < N; ++i) {
        cos_table[i] = std::cos(2.0 * std::numbers::pi * i / N);
        sin_table[i] = std::sin(2.0 * std::numbers::pi * i / N);
        window[i] = 0.5 - 0.5 * cos_table[i];
    }
    for (int j = 0; j < NOISE_BANDS; ++j) {
        SCOPED_TRACE(j);
        Renderer r;
        BandParams params = mono_params();
        params.band_level[0][j] = 188;
        for (int b = 0; b < 8; ++b)
            r.block(params);
        std::vector<double> spectrum(N / 2 + 1, 0.0);
        for (std::size_t start = 1152; start + N <= r.out.size(); start += N) {
            for (int k = 0; k <= N / 2; ++k) {
                double re = 0.0, im = 0.0;
                for (int i = 0; i < N; ++i) {
                    const double x = window[i] * r.out[start + i];
                    re += x * cos_table[(i * k) % N];
                    im += x * sin_table[(i * k) % N];
                }
                spectrum[k] += re * re + im * im;
            }
        }
        double inside = 0.0, total = 0.0;
        for (int k = 0; k <= N / 2; ++k) {
            total += spectrum[k];
            if (k >= (8 + j) * N / 32 && k <= (9 + j) * N / 32) inside += spectrum[k];
        }
        EXPECT_GT(inside / total, 0.9);
    }
}

// With a transient in slot 2 the glides hold through the first half of the
// block, move four times as fast in the third quarter, and hold in the fourth.
TEST(DecoderSynth, TransientMovesTheGlidesOnlyInItsQuarter) {
    Renderer r;
    BandParams params = tone(40, 188);
    params.band_level[0][3] = 188;
    r.block(params);

    params.transient = 1;
    params.transient_slot = 2;
    params.band_level[0][3] = 140;
    params.tone_level[0][0] = 140;
    const uint32_t gain_before = 65470u << 16; // the old target, exactly
    std::vector<uint32_t> gain;
    std::vector<int32_t> amplitude;
    r.block(params, [&](int) {
        gain.push_back(r.synth.gain_now[0][3]);
        amplitude.push_back(r.synth.amplitude_now[0][0]);
    });
    ASSERT_EQ(gain.size(), 288u);
    EXPECT_EQ(r.synth.speed, 4);
    for (int step = 0; step < 144; ++step) {
        EXPECT_EQ(gain[step], gain_before) << step;
        EXPECT_EQ(amplitude[step], to_fixed_16(8192)) << step;
    }
    for (int step = 144; step < 216; ++step) {
        EXPECT_LT(gain[step], gain[step - 1]) << step;
        EXPECT_LT(amplitude[step], amplitude[step - 1]) << step;
    }
    for (int step = 216; step < 288; ++step) {
        EXPECT_EQ(gain[step], gain[215]) << step;
        EXPECT_EQ(amplitude[step], amplitude[215]) << step;
    }
    const double new_gain = band_gain_for_level(140);
    EXPECT_NEAR(gain[215] / 65536.0, new_gain, 2.0);
    EXPECT_NEAR(amplitude[215] / 65536.0, tone_amplitude_for_level(140), 2.0);
}

// A crafted level code far above the writer's range overflows the 16.16
// amplitude; the values wrap instead of trapping, and the block still ends
// exactly on the (wrapped) target.
TEST(DecoderSynth, OverflowingAmplitudesWrap) {
    Renderer r;
    const BandParams loud = tone(5, 255);
    r.block(loud);
    r.block(loud);
    EXPECT_EQ(r.synth.amplitude_now[0][0], to_fixed_16(392772));
    for (double v : r.out)
        EXPECT_TRUE(std::isfinite(v));
}

// Runs of many steps give the one-step results bit for bit, in the outputs
// and in every glide, whatever the run lengths: across blocks of both
// lengths, a transient quarter, tones that start, glide, stop and overflow,
// bands that fade in and out, in mono and stereo.
TEST(DecoderSynth, RunsMatchSingleSteps) {
    std::vector<BandParams> blocks;
    for (int b = 0; b < 6; ++b) {
        BandParams p{};
        p.channels = 2;
        p.block_mode = b == 3 ? 1 : 0;
        p.transient = b == 2 ? 1 : 0;
        p.transient_slot = 1;
        for (int k = 0; k < TONE_SLOTS; ++k) {
            p.tone_on[k] = (b + k) % 3 != 0;
            p.tone_pos[k] = (17 * b + 29 * k) % 128;
            p.tone_level[0][k] = b == 4 && k == 1 ? 255 : 100 + 20 * k;
            p.tone_level[1][k] = 150 + 5 * b;
        }
        for (int j = 0; j < NOISE_BANDS; ++j) {
            p.band_level[0][j] = (b + j) % 4 == 0 ? 0 : 120 + 8 * j;
            p.band_level[1][j] = 190 - 9 * j - 3 * b;
        }
        blocks.push_back(p);
    }
    const int total = 288 * 5 + 192;
    std::vector<double> bands(NOISE_BANDS * total);
    NoiseSource noise;
    for (double& v : bands)
        v = (noise_next(noise) & 0xFFFF) - 32768.0;

    for (int channels : {1, 2}) {
        for (int run : {1, 3, 4, 7, 64, 200}) {
            SCOPED_TRACE(testing::Message() << channels << " channels, runs of " << run);
            HighbandSynth one, many;
            highband_synth_reset(one);
            highband_synth_reset(many);
            std::size_t next_block = 0;
            for (int i = 0; i < total;) {
                if (many.block_position == 0) {
                    BandParams p = blocks[next_block++ % blocks.size()];
                    p.channels = channels;
                    highband_synth_start_block(one, p);
                    highband_synth_start_block(many, p);
                }
                double high[2 * 200] = {};
                const int done = highband_synth_run(many, channels, &bands[i], total, high,
                                                    std::min(run, total - i));
                ASSERT_GE(done, 1);
                for (int d = 0; d < done; ++d, ++i) {
                    double sub[NOISE_BANDS];
                    for (int j = 0; j < NOISE_BANDS; ++j)
                        sub[j] = bands[j * total + i];
                    double expected[MAX_CHANNELS] = {};
                    highband_synth_step(one, channels, sub, expected);
                    for (int c = 0; c < channels; ++c)
                        ASSERT_EQ(high[MAX_CHANNELS * d + c], expected[c]) << "step " << i;
                }
                ASSERT_EQ(std::memcmp(&one, &many, sizeof one), 0) << "state after step " << i;
            }
        }
    }
}

} // namespace
