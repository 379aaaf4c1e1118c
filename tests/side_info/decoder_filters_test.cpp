// The decoder's signal blocks on their own: both interpolators, the noise
// filter bank, the noise generator and the delay line.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "side_info/decoder_tables.h"
#include "side_info/delay_line.h"
#include "side_info/interpolator.h"
#include "side_info/noise_bank.h"
#include "side_info/noise_source.h"

namespace {

using InterpolateFn = void (*)(InterpolatorState&, int, double*, int);
using ResetFn = int (*)(InterpolatorState&);

struct InterpolatorCase {
    const char* name;
    ResetFn reset;
    InterpolateFn interpolate;
    double phase0_sign; // the high-band one negates its phase-0 outputs
};

const InterpolatorCase INTERPOLATORS[] = {
    {"lowband", lowband_interpolator_reset, lowband_interpolate, 1.0},
    {"highband", highband_interpolator_reset, highband_interpolate, -1.0},
};

double kernel_sum() {
    double sum = 0.0;
    for (double h : INTERPOLATOR_KERNEL)
        sum += h;
    return sum;
}

// Power of `x` at `cycles` per sample (a single DFT bin, Hann-windowed).
double power_at(const std::vector<double>& x, double cycles) {
    double re = 0.0, im = 0.0;
    const double n = static_cast<double>(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / n);
        const double a = 2.0 * std::numbers::pi * cycles * static_cast<double>(i);
        re += w * x[i] * std::cos(a);
        im -= w * x[i] * std::sin(a);
    }
    return re * re + im * im;
}

TEST(DecoderTables, KernelsAreNormalised) {
    EXPECT_NEAR(kernel_sum(), 1.0, 1.25e-6);
    EXPECT_EQ(INTERPOLATOR_KERNEL[0], -3.03181204e-06);
    EXPECT_EQ(INTERPOLATOR_KERNEL[67 - 33], 0.63590555927254);
    double s1 = 0.0, s2 = 0.0, s3 = 0.0;
    for (double c : BANK_LEVEL1_KERNEL)
        s1 += c;
    for (double c : BANK_LEVEL2_KERNEL)
        s2 += c;
    for (double c : BANK_LEVEL3_KERNEL)
        s3 += c;
    // Each pair's plus branch passes DC with a gain just below 1.
    EXPECT_NEAR(0.5 + s1, 1.0, 1e-3);
    EXPECT_NEAR(0.5 + s2, 1.0, 1e-3);
    EXPECT_NEAR(0.5 + s3, 1.0, 1e-3);
}

// Channel 0 takes an impulse, channel 1 a constant 1000: the impulse response
// runs through the kernel backwards at phase 0 and is the input 33 samples
// late at phase 1, and the channels do not mix.
TEST(DecoderInterpolators, ImpulseAndConstantResponses) {
    for (const InterpolatorCase& ic : INTERPOLATORS) {
        SCOPED_TRACE(ic.name);
        InterpolatorState state;
        ASSERT_EQ(ic.reset(state), 68);
        double y0 = 0.0, y1 = 0.0;
        for (int n = 0; n < 200; ++n) {
            double v[2] = {n == 0 ? 1.0 : 0.0, 1000.0};
            ic.interpolate(state, 2, v, 0);
            y0 = v[1];
            const double expected0 = n < 68 ? ic.phase0_sign * INTERPOLATOR_KERNEL[67 - n] : 0.0;
            EXPECT_EQ(v[0], expected0) << "phase 0, sample " << n;
            ic.interpolate(state, 2, v, 1);
            y1 = v[1];
            EXPECT_EQ(v[0], n == 33 ? 1.0 : 0.0) << "phase 1, sample " << n;
        }
        EXPECT_NEAR(y0, ic.phase0_sign * 999.9988, 5e-5);
        EXPECT_EQ(y1, 1000.0);
    }
}

// Phase-0 outputs are clipped to the 16-bit range; the ring keeps the
// unclipped input, which phase 1 returns unclipped.
TEST(DecoderInterpolators, ClipOnlyThePhaseZeroOutput) {
    struct Case {
        double input;
        double lowband_phase0;
        double highband_phase0;
    };
    const Case cases[] = {{40000.0, 32767.0, -32768.0}, {-40000.0, -32768.0, 32767.0}};
    for (const Case& cs : cases) {
        InterpolatorState low, high;
        lowband_interpolator_reset(low);
        highband_interpolator_reset(high);
        double a[1] = {}, b[1] = {};
        for (int n = 0; n < 100; ++n) {
            a[0] = b[0] = cs.input;
            lowband_interpolate(low, 1, a, 0);
            highband_interpolate(high, 1, b, 0);
            if (n >= 67) {
                EXPECT_EQ(a[0], cs.lowband_phase0);
                EXPECT_EQ(b[0], cs.highband_phase0);
            }
            lowband_interpolate(low, 1, a, 1);
            highband_interpolate(high, 1, b, 1);
            if (n >= 33) {
                EXPECT_EQ(a[0], cs.input);
                EXPECT_EQ(b[0], cs.input);
            }
        }
    }
}

// A sine at f of the half-rate input comes out at f (low band) or at
// fs/2 - f (high band) of the output rate fs.
TEST(DecoderInterpolators, HighbandMirrorsTheSpectrum) {
    const double f_in = 0.1;         // cycles per input sample
    const double f_out = f_in / 2.0; // the same frequency at the output rate
    for (const InterpolatorCase& ic : INTERPOLATORS) {
        SCOPED_TRACE(ic.name);
        InterpolatorState state;
        ic.reset(state);
        std::vector<double> out;
        for (int n = 0; n < 1100; ++n) {
            double v[1] = {10000.0 * std::sin(2.0 * std::numbers::pi * f_in * n)};
            ic.interpolate(state, 1, v, 0);
            if (n >= 76) out.push_back(v[0]);
            ic.interpolate(state, 1, v, 1);
            if (n >= 76) out.push_back(v[0]);
        }
        const double direct = power_at(out, f_out);
        const double mirrored = power_at(out, 0.5 - f_out);
        if (ic.phase0_sign > 0)
            EXPECT_GT(direct, 1e8 * mirrored);
        else
            EXPECT_GT(mirrored, 1e8 * direct);
    }
}

// Runs of many inputs give the one-sample results bit for bit, whatever the
// run lengths (they cross the point where the history moves).
TEST(DecoderInterpolators, BlockFormMatchesTheOneSampleForm) {
    const int runs[] = {1, 3, 64, 100, 7, 200, 63, 2};
    for (const InterpolatorCase& ic : INTERPOLATORS) {
        for (int channels : {1, 2}) {
            SCOPED_TRACE(std::string(ic.name) + (channels == 1 ? " mono" : " stereo"));
            auto block =
                ic.phase0_sign > 0 ? lowband_interpolate_block : highband_interpolate_block;
            InterpolatorState one, many;
            ic.reset(one);
            ic.reset(many);
            std::mt19937 random(7);
            std::uniform_real_distribution<double> value(-45000.0, 45000.0);
            for (int run : runs) {
                std::vector<double> in(2 * run), out(4 * run);
                for (double& v : in)
                    v = value(random);
                block(many, channels, in.data(), out.data(), run);
                for (int i = 0; i < run; ++i) {
                    double v[2] = {in[2 * i], in[2 * i + 1]};
                    ic.interpolate(one, channels, v, 0);
                    for (int c = 0; c < channels; ++c)
                        ASSERT_EQ(out[4 * i + c], v[c]) << i;
                    ic.interpolate(one, channels, v, 1);
                    for (int c = 0; c < channels; ++c)
                        ASSERT_EQ(out[4 * i + 2 + c], v[c]) << i;
                }
            }
        }
    }
}

// A sine in the middle of each eighth of the band comes out of that band's
// output at full strength and is at least 50 dB down in every other.
TEST(DecoderNoiseBank, EachOutputHoldsItsEighthOfTheBand) {
    NoiseBankState bank;
    for (int k = 0; k < NOISE_BANK_BANDS; ++k) {
        ASSERT_EQ(noise_bank_reset(bank), 64);
        const double cycles = (k + 0.5) / 16.0;
        double energy[NOISE_BANK_BANDS] = {};
        const int settle = 500, count = 2000;
        for (int n = 0; n < settle + count; ++n) {
            double v[NOISE_BANK_BANDS] = {1000.0 * std::sin(2.0 * std::numbers::pi * cycles * n)};
            noise_bank_split(bank, v);
            if (n >= settle)
                for (int j = 0; j < NOISE_BANK_BANDS; ++j)
                    energy[j] += v[j] * v[j];
        }
        const double input_energy = count * 1000.0 * 1000.0 / 2.0;
        for (int j = 0; j < NOISE_BANK_BANDS; ++j) {
            const double db = 10.0 * std::log10(energy[j] / input_energy + 1e-30);
            if (j == k)
                EXPECT_NEAR(db, 0.0, 0.1) << "band " << k;
            else
                EXPECT_LT(db, -50.0) << "sine in band " << k << ", output " << j;
        }
    }
}

// Both block layouts (sample by sample, and band by band) give the
// one-sample results bit for bit, whatever the run lengths.
TEST(DecoderNoiseBank, BlockFormMatchesTheOneSampleForm) {
    NoiseBankState one, by_sample, by_band;
    noise_bank_reset(one);
    noise_bank_reset(by_sample);
    noise_bank_reset(by_band);
    std::mt19937 random(11);
    std::uniform_real_distribution<double> value(-45000.0, 45000.0);
    for (int run : {1, 2, 3, 5, 64, 100, 63, 200, 4, 300, 8, 16, 32}) {
        std::vector<double> in(run);
        static double out[300][NOISE_BANK_BANDS];
        std::vector<double> bands(NOISE_BANK_BANDS * run);
        for (double& v : in)
            v = value(random);
        noise_bank_split_block(by_sample, in.data(), out, run);
        noise_bank_split_bands(by_band, in.data(), bands.data(), run, run);
        for (int i = 0; i < run; ++i) {
            double v[NOISE_BANK_BANDS] = {in[i]};
            noise_bank_split(one, v);
            for (int j = 0; j < NOISE_BANK_BANDS; ++j) {
                ASSERT_EQ(out[i][j], v[j]) << run << " " << i;
                ASSERT_EQ(bands[j * run + i], v[j]) << run << " " << i;
            }
        }
    }
}

// Every level is a complementary pair, so the eight outputs add up to the
// input delayed by 32 + 33 + 35 samples.
TEST(DecoderNoiseBank, OutputsSumToTheDelayedInput) {
    NoiseBankState bank;
    noise_bank_reset(bank);
    NoiseSource noise;
    std::vector<double> input;
    for (int n = 0; n < 400; ++n) {
        input.push_back(static_cast<double>((noise_next(noise) & 0xFFFF) - 32768) / 4.0);
        double v[NOISE_BANK_BANDS] = {input.back()};
        noise_bank_split(bank, v);
        double sum = 0.0;
        for (double b : v)
            sum += b;
        const double expected = n >= 100 ? input[n - 100] : 0.0;
        ASSERT_NEAR(sum, expected, 1e-9) << "sample " << n;
    }
}

TEST(DecoderNoiseBank, ConstantInputSettlesInTheLowestBand) {
    double s1 = 0.0, s2 = 0.0, s3 = 0.0;
    for (double c : BANK_LEVEL1_KERNEL)
        s1 += c;
    for (double c : BANK_LEVEL2_KERNEL)
        s2 += c;
    for (double c : BANK_LEVEL3_KERNEL)
        s3 += c;
    const double dc_gain = (0.5 + s1) * (0.5 + s2) * (0.5 + s3);

    struct Case {
        double input;
        double lowest; // clipped like the interpolators' outputs
    };
    const Case cases[] = {{1000.0, 1000.0 * dc_gain}, {40000.0, 32767.0}, {-40000.0, -32768.0}};
    for (const Case& cs : cases) {
        NoiseBankState bank;
        noise_bank_reset(bank);
        double v[NOISE_BANK_BANDS] = {};
        for (int n = 0; n < 300; ++n) {
            v[0] = cs.input;
            noise_bank_split(bank, v);
        }
        EXPECT_NEAR(v[0], cs.lowest, 1e-9 * std::fabs(cs.input));
        for (int j = 1; j < NOISE_BANK_BANDS; ++j)
            EXPECT_NEAR(v[j], 0.0, 1e-3 * std::fabs(cs.input));
    }
}

// The decoder's own noise, split by the bank: every band carries about the
// same power (the overlapping band edges lose some of it).
TEST(DecoderNoiseBank, WhiteNoiseSpreadsEvenly) {
    NoiseBankState bank;
    noise_bank_reset(bank);
    NoiseSource noise;
    double energy[NOISE_BANK_BANDS] = {};
    double total = 0.0;
    for (int n = 0; n < 40000; ++n) {
        double v[NOISE_BANK_BANDS] = {static_cast<double>((noise_next(noise) & 0xFFFF) - 32768)};
        if (n >= 200) total += v[0] * v[0];
        noise_bank_split(bank, v);
        if (n >= 200)
            for (int j = 0; j < NOISE_BANK_BANDS; ++j)
                energy[j] += v[j] * v[j];
    }
    double mean = 0.0;
    for (double e : energy)
        mean += e / NOISE_BANK_BANDS;
    EXPECT_GT(mean / total, 0.1);
    for (int j = 0; j < NOISE_BANK_BANDS; ++j)
        EXPECT_NEAR(energy[j] / mean, 1.0, 0.15) << j;
}

TEST(DecoderNoiseSource, MinimalStandardValues) {
    NoiseSource from_start;
    EXPECT_EQ(noise_next(from_start), 1528030898);
    EXPECT_EQ(noise_next(from_start), 2005851860);
    EXPECT_EQ(noise_next(from_start), 1153920414);

    NoiseSource from_one{1};
    EXPECT_EQ(noise_next(from_one), 16807);
    int32_t value = 16807;
    for (int i = 2; i <= 10000; ++i)
        value = noise_next(from_one);
    EXPECT_EQ(value, 1043618065);

    // No hidden shared state: a fresh source starts over.
    NoiseSource again;
    EXPECT_EQ(noise_next(again), 1528030898);

    // The largest state, whose product is the largest the generator makes.
    NoiseSource top{2147483646};
    EXPECT_EQ(noise_next(top), 2147483647 - 16807);
}

TEST(DecoderNoiseSource, BlockFormContinuesTheSequence) {
    NoiseSource one, many;
    std::vector<int32_t> values(1000);
    for (int count : {1, 7, 0, 4, 5, 64, 928}) {
        noise_next_block(many, values.data(), count);
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(values[i], noise_next(one)) << count << " " << i;
    }
    EXPECT_EQ(many.state, one.state);
}

TEST(DecoderDelayLine, ReturnsTheFramePushedLengthPushesEarlier) {
    DelayLine* line = delay_line_create(2, 68);
    ASSERT_NE(line, nullptr);
    for (int n = 0; n < 300; ++n) {
        // Mono pushes use only the first value of each frame slot.
        const int count = n < 150 ? 2 : 1;
        double v[2] = {static_cast<double>(n + 1), static_cast<double>(-(n + 1))};
        delay_line_push(line, v, count);
        const double expected = n >= 68 ? static_cast<double>(n + 1 - 68) : 0.0;
        EXPECT_EQ(v[0], expected) << n;
        if (count == 2) {
            EXPECT_EQ(v[1], -expected) << n;
        }
    }
    delay_line_destroy(line);
    delay_line_destroy(nullptr);

    EXPECT_EQ(delay_line_create(0, 68), nullptr);
    EXPECT_EQ(delay_line_create(2, 0), nullptr);
    EXPECT_EQ(delay_line_create(-1, 68), nullptr);
}

} // namespace
