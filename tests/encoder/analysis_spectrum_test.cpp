// The analysis window, the 512-point transform and the high-band power.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>

#include "encoder/analysis_window.h"
#include "encoder/fft_512.h"
#include "encoder/power_spectrum.h"

namespace {

// Fills the tables on construction, so a test cannot run a transform on a state that was not set
// up.
struct Transform {
    Fft512State state;
    Transform() { fft_512_init(state); }
};

// Sums the transform straight from its definition in long double, as a reference that shares no
// tables with the fast one. Taking n * k modulo 512 in integers keeps the angle within one turn,
// so large products cost no precision; the largest, 511 * 511, fits an int.
void naive_dft(const double (&x)[FFT_LENGTH], std::complex<long double> (&out)[FFT_LENGTH]) {
    for (int k = 0; k < FFT_LENGTH; ++k) {
        std::complex<long double> sum = 0.0L;
        for (int n = 0; n < FFT_LENGTH; ++n) {
            const long double angle = -2.0L * std::numbers::pi_v<long double> * ((n * k) % FFT_LENGTH) / FFT_LENGTH;
            sum += static_cast<long double>(x[n]) * std::complex<long double>(std::cos(angle), std::sin(angle));
        }
        out[k] = sum;
    }
}

// The cosine terms cancel over a full period, so the raw mean is 0.42 and dividing by it brings
// the mean to one. The raw centre, 0.42 + 0.5 + 0.08 = 1, thus becomes 1 / 0.42, about 2.38, and
// the raw start, 0.42 - 0.5 + 0.08, is zero.
TEST(AnalysisWindow, PeriodicBlackmanNormalisedToMeanOne) {
    double w[FFT_LENGTH];
    make_analysis_window(w, FFT_LENGTH);
    double sum = 0.0;
    for (double weight : w) {
        sum += weight;
    }
    EXPECT_NEAR(sum / FFT_LENGTH, 1.0, 1e-14);
    EXPECT_NEAR(w[0], 0.0, 1e-15);
    EXPECT_NEAR(w[256], 1.0 / 0.42, 1e-12);
    // Periodic form: symmetric about 256 with w(n) = w(512 - n), no second zero.
    for (int n = 1; n < 256; ++n) {
        EXPECT_NEAR(w[n], w[FFT_LENGTH - n], 1e-13) << n;
    }
    EXPECT_GT(w[511], 1e-5);
}

TEST(AnalysisWindow, DividesByTheSequentialMeanBitForBit) {
    // Independent encoders divide each weight by (running sum / 512); multiplying by
    // a reciprocal, or a pairwise sum, moves the last bit of the level codes.
    double raw[FFT_LENGTH];
    double sum = 0.0;
    for (int n = 0; n < FFT_LENGTH; ++n) {
        raw[n] = 0.42 - 0.5 * std::cos(2.0 * std::numbers::pi * n / 512.0) +
                 0.08 * std::cos(4.0 * std::numbers::pi * n / 512.0);
        // Floating-point sums depend on their order, so this one has to run from n = 0 upwards.
        sum += raw[n];
    }
    double w[FFT_LENGTH];
    make_analysis_window(w, FFT_LENGTH);
    for (int n = 0; n < FFT_LENGTH; ++n) {
        // Compared exactly, since a tolerance would hide the very last-bit difference this test is
        // there to find.
        ASSERT_EQ(w[n], raw[n] / (sum / 512.0)) << n;
    }
}

TEST(Fft512, MatchesNaiveDftOnNoiseInPackedLayout) {
    Transform t;
    double x[FFT_LENGTH];
    unsigned seed = 12345;
    for (double& v : x) {
        seed = seed * 1103515245u + 12345u;
        // Fifteen bits of the generator, shifted down to whole numbers from -16384 to 16383.
        v = static_cast<double>((seed >> 16) & 0x7fff) - 16384.0;
    }
    std::complex<long double> expected[FFT_LENGTH];
    naive_dft(x, expected);
    double buffer[FFT_LENGTH];
    std::copy(std::begin(x), std::end(x), buffer);
    fft_512(t.state, buffer);
    // Relative to the largest sum the input could reach, 16384 * 512, which allows an error of
    // about 0.008.
    const double tolerance = 1e-9 * 16384.0 * FFT_LENGTH;
    // For real input, bins 0 and 256 have no imaginary part, so their real parts share the first
    // two elements. Bins 1 to 255 follow as real and imaginary pairs, which fills the 512 values
    // exactly.
    EXPECT_NEAR(buffer[0], static_cast<double>(expected[0].real()), tolerance);
    EXPECT_NEAR(buffer[1], static_cast<double>(expected[256].real()), tolerance);
    for (int k = 1; k < 256; ++k) {
        EXPECT_NEAR(buffer[2 * k], static_cast<double>(expected[k].real()), tolerance) << k;
        EXPECT_NEAR(buffer[2 * k + 1], static_cast<double>(expected[k].imag()), tolerance) << k;
    }
}

TEST(Fft512, PureTonesLandInTheirBin) {
    Transform t;
    struct Case {
        int bin;
        bool sine;
    };
    // A unit tone on a bin sums to half the length, 256, and the other bins cancel. Both phases
    // are tried, so that swapped parts or a wrong sign in the imaginary part would show.
    for (Case c : {Case{1, false}, Case{37, true}, Case{128, false}, Case{200, true}, Case{255, false}}) {
        double buffer[FFT_LENGTH];
        for (int n = 0; n < FFT_LENGTH; ++n) {
            const double phase = 2.0 * std::numbers::pi * c.bin * n / FFT_LENGTH;
            buffer[n] = c.sine ? std::sin(phase) : std::cos(phase);
        }
        fft_512(t.state, buffer);
        for (int k = 1; k < 256; ++k) {
            const double re = buffer[2 * k];
            const double im = buffer[2 * k + 1];
            if (k == c.bin) {
                // cos gives +256 real, sin gives -256 imaginary.
                EXPECT_NEAR(re, c.sine ? 0.0 : 256.0, 1e-9) << c.bin;
                EXPECT_NEAR(im, c.sine ? -256.0 : 0.0, 1e-9) << c.bin;
            } else {
                EXPECT_NEAR(std::hypot(re, im), 0.0, 1e-9) << c.bin << " leaks into " << k;
            }
        }
        EXPECT_NEAR(buffer[0], 0.0, 1e-9);
        EXPECT_NEAR(buffer[1], 0.0, 1e-9);
    }
}

// The plain complex radix-2 form, nine stages over real and imaginary arrays
// with the imaginary input zero: the arithmetic the level codes rest on.
void reference_fft(const Fft512State& tables, const double (&x)[FFT_LENGTH], double (&re)[FFT_LENGTH],
                   double (&im)[FFT_LENGTH]) {
    // Each stage reads one pair of arrays and writes the other, because its outputs land where
    // inputs of later butterflies still wait.
    double work_re[2][FFT_LENGTH];
    double work_im[2][FFT_LENGTH];
    for (int n = 0; n < FFT_LENGTH; ++n) {
        work_re[0][n] = x[n];
        work_im[0][n] = 0.0;
    }
    int from = 0;
    // half * groups stays 256, so each stage does 256 butterflies. The first pairs t with 256 + t
    // under twiddle 0; the last, with half = 1, reads 2g and 2g + 1 and writes g and g + 256. The
    // results thus end in natural order with no bit reversal.
    for (int half = FFT_LENGTH / 2, groups = 1; half >= 1; half /= 2, groups *= 2) {
        for (int g = 0; g < groups; ++g) {
            const int d = g * half;
            const double w_re = tables.twiddle_cos[d];
            const double w_im = tables.twiddle_sin[d];
            for (int t = 0; t < half; ++t) {
                const double a_re = work_re[from][2 * d + t], a_im = work_im[from][2 * d + t];
                const double b_re = work_re[from][2 * d + half + t], b_im = work_im[from][2 * d + half + t];
                // The exact comparisons below rest on these operations and their order; an
                // algebraically equal rewrite could change the last bits.
                const double wb_re = w_re * b_re - w_im * b_im;
                const double wb_im = w_re * b_im + w_im * b_re;
                work_re[1 - from][d + t] = a_re + wb_re;
                work_im[1 - from][d + t] = a_im + wb_im;
                work_re[1 - from][d + t + FFT_LENGTH / 2] = a_re - wb_re;
                work_im[1 - from][d + t + FFT_LENGTH / 2] = a_im - wb_im;
            }
        }
        from = 1 - from;
    }
    // from was flipped after the last stage, so it names the arrays that stage wrote.
    for (int k = 0; k < FFT_LENGTH; ++k) {
        re[k] = work_re[from][k];
        im[k] = work_im[from][k];
    }
}

TEST(Fft512, BothFormsGiveThePlainRadixTwoValuesBitForBit) {
    Transform t;
    uint32_t seed = 12345;
    for (int trial = 0; trial < 20; ++trial) {
        double x[FFT_LENGTH];
        for (double& v : x) {
            seed = seed * 1664525u + 1013904223u;
            // Whole numbers, fractions and a few exact zeros, at audio and tiny scales.
            v = seed % 7 == 0 ? 0.0 : (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * (trial % 2 ? 3.7 : 1e4);
        }
        double want_re[FFT_LENGTH], want_im[FFT_LENGTH];
        reference_fft(t.state, x, want_re, want_im);

        // fft_512 overwrites its input, and x is needed again for the upper form, so it works on a
        // copy.
        double packed[FFT_LENGTH];
        std::copy(std::begin(x), std::end(x), std::begin(packed));
        fft_512(t.state, packed);
        ASSERT_EQ(packed[0], want_re[0]);
        ASSERT_EQ(packed[1], want_re[FFT_LENGTH / 2]);
        for (int k = 1; k < FFT_LENGTH / 2; ++k) {
            ASSERT_EQ(packed[2 * k], want_re[k]) << trial << " " << k;
            ASSERT_EQ(packed[2 * k + 1], want_im[k]) << trial << " " << k;
        }

        double upper_re[FFT_UPPER_BINS], upper_im[FFT_UPPER_BINS];
        // This form returns its bins in separate arrays that start at FFT_UPPER_FIRST, so entry k
        // is compared with bin FFT_UPPER_FIRST + k.
        fft_512_upper(t.state, x, upper_re, upper_im);
        for (int k = 0; k < FFT_UPPER_BINS; ++k) {
            ASSERT_EQ(upper_re[k], want_re[FFT_UPPER_FIRST + k]) << trial << " " << k;
            ASSERT_EQ(upper_im[k], want_im[FFT_UPPER_FIRST + k]) << trial << " " << k;
        }
    }
}

// The constant 3 sums to 3 * 512 = 1536 in bin 0. The alternating part is a cosine at bin 256 and
// sums to 512 there, so different values show that the two are not swapped.
TEST(Fft512, DcAndNyquistArePackedInTheFirstTwoElements) {
    Transform t;
    double buffer[FFT_LENGTH];
    for (int n = 0; n < FFT_LENGTH; ++n) {
        buffer[n] = 3.0 + (n % 2 == 0 ? 1.0 : -1.0);
    }
    fft_512(t.state, buffer);
    EXPECT_DOUBLE_EQ(buffer[0], 3.0 * FFT_LENGTH);
    EXPECT_DOUBLE_EQ(buffer[1], FFT_LENGTH);
}

// Prepares the window and the transform tables that each power_spectrum call needs. The buffer and
// spectrum are left unset, so a test cannot lean on values from before the call.
class PowerSpectrumTest : public ::testing::Test {
protected:
    void SetUp() override {
        make_analysis_window(window, FFT_LENGTH);
        fft_512_init(fft);
    }
    double window[FFT_LENGTH];
    Fft512State fft;
    double buffer[FFT_LENGTH];
    double spectrum[SPECTRUM_BINS];
};

TEST_F(PowerSpectrumTest, FullScaleSineAtBin160) {
    double samples[FFT_LENGTH];
    for (int n = 0; n < FFT_LENGTH; ++n) {
        samples[n] = 32767.0 * std::sin(2.0 * std::numbers::pi * 160 * n / FFT_LENGTH);
    }
    for (double& v : spectrum) {
        v = -1.0; // every bin must be written
    }
    double power = 0.0;
    power_spectrum(window, samples, fft, buffer, spectrum, power);
    // Samples are scaled by 1 / 8192 and a unit sine peaks at 256, so the peak is about 1024
    // squared, or 1048512. The window leaves it unchanged because its mean is one.
    const double peak = std::pow(32767.0 / 8192.0 * 256.0, 2);
    EXPECT_NEAR(spectrum[160], peak, peak * 1e-9);
    double sum = 0.0;
    for (int k = 0; k < SPECTRUM_BINS; ++k) {
        if (k < FIRST_HIGH_BIN) {
            EXPECT_EQ(spectrum[k], 0.0) << k;
        } else if (k < 157 || k > 163) {
            EXPECT_LT(spectrum[k], peak * 1e-12) << k;
        }
        sum += spectrum[k];
    }
    // Main lobe: offsets 1 and 2 carry (0.25/0.42)^2 and (0.04/0.42)^2 of the peak.
    EXPECT_NEAR(spectrum[159] / peak, std::pow(0.25 / 0.42, 2), 1e-6);
    EXPECT_NEAR(spectrum[162] / peak, std::pow(0.04 / 0.42, 2), 1e-6);
    // The power starts at zero here, so it must equal the sum of all the bins.
    EXPECT_DOUBLE_EQ(power, sum);
}

// The power is added to, not set, so a caller must clear it before the first channel of a block.
// Silence adds exactly nothing, and 5 stays 5.
TEST_F(PowerSpectrumTest, SilenceGivesZeroAndPowerAccumulatesAcrossCalls) {
    double silence[FFT_LENGTH] = {};
    double power = 5.0; // the block power of an earlier channel
    power_spectrum(window, silence, fft, buffer, spectrum, power);
    EXPECT_EQ(power, 5.0);
    for (double v : spectrum) {
        EXPECT_EQ(v, 0.0);
    }
}

} // namespace
