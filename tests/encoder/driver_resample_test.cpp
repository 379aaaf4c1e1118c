// The converters to 32 kHz: output counts, the first outputs, the timing of
// every output, pass band and stop band, and runs of many frames against
// frame-by-frame calls.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "encoder/resample_44k.h"
#include "encoder/resample_48k.h"
#include "tests/encoder/driver_filter_test_util.h"

namespace {

using driver_test::db;
using driver_test::PI;

struct Converted {
    std::vector<int> ready;     // per call
    std::vector<double> out[2]; // 32 kHz frames per channel
};

// Converts `frames` frames of offset + amplitude * sin(2 pi hz n / source_rate).
Converted convert(int source_rate, int channels, double hz, double amplitude, int frames, double offset = 0.0) {
    static Resample44kState from_44k;
    static Resample48kState from_48k;
    resample_44k_init(from_44k);
    resample_48k_init(from_48k);
    Converted result;
    for (int n = 0; n < frames; ++n) {
        double frame[2];
        for (int c = 0; c < channels; ++c)
            frame[c] = offset + (c == 0 ? 1.0 : -1.0) * amplitude * std::sin(2.0 * PI * hz * n / source_rate);
        const int ready = source_rate == 48000 ? resample_48k_to_32k_scalar(from_48k, channels, frame)
                                               : resample_44k_to_32k_scalar(from_44k, channels, frame);
        result.ready.push_back(ready);
        if (ready)
            for (int c = 0; c < channels; ++c) result.out[c].push_back(frame[c]);
    }
    return result;
}

// Input time (in source frames) that output k of each converter stands for:
// 48 kHz: 1.5 k - 58.5 (the low-pass lags 50 frames, the plain and the
// interpolated outputs 9 and 9.5 more); 44.1 kHz: the accumulator's crossing
// minus the 52.75 frames of lag of the filter chain.
double output_time(int source_rate, int k) {
    if (source_rate == 48000) return 1.5 * k - 58.5;
    return (707784.0 + 722534.0 * k) / 524288.0 - 52.75;
}

TEST(Resample, OutputCountsAndFirstCalls) {
    const Converted from_48k = convert(48000, 1, 0.0, 0.0, 3001);
    EXPECT_EQ(from_48k.ready[0], 0);
    EXPECT_EQ(from_48k.ready[1], 1);
    EXPECT_EQ(from_48k.ready[2], 1);
    EXPECT_NEAR(static_cast<double>(from_48k.out[0].size()), 3001.0 * 2.0 / 3.0, 1.0);

    const Converted from_44k = convert(44100, 1, 0.0, 0.0, 44100);
    EXPECT_EQ(from_44k.ready[0], 0);
    EXPECT_EQ(from_44k.ready[1], 1);
    // 352800 * 65536 / 722534 (about 32000.018) outputs a second; output k
    // completes in sub-step ceil((707784 + 722534 k) / 65536) counted from 0.
    long expected = 0;
    while ((707784L + 722534L * expected + 65535L) / 65536L <= 8L * 44100L - 1L) ++expected;
    EXPECT_EQ(static_cast<long>(from_44k.out[0].size()), expected);
    EXPECT_EQ(expected, 31999);
}

TEST(Resample, ConstantSettlesToItself) {
    for (int rate : {44100, 48000}) {
        const Converted c = convert(rate, 2, 0.0, 0.0, 1000, 1000.0);
        for (std::size_t k = 100; k < c.out[0].size(); ++k) {
            EXPECT_NEAR(c.out[0][k], 1000.0, 0.02) << rate;
            EXPECT_NEAR(c.out[1][k], 1000.0, 0.02) << rate;
        }
    }
}

TEST(Resample, OneKilohertzKeepsItsTimingInBothChannels) {
    for (int rate : {44100, 48000}) {
        const Converted c = convert(rate, 2, 1000.0, 10000.0, 9000);
        for (std::size_t k = 100; k < c.out[0].size(); ++k) {
            const double expected = 10000.0 * std::sin(2.0 * PI * 1000.0 * output_time(rate, static_cast<int>(k)) / rate);
            ASSERT_NEAR(c.out[0][k], expected, 60.0) << rate << " " << k;
            ASSERT_NEAR(c.out[1][k], -expected, 60.0) << rate << " " << k;
        }
    }
}

TEST(Resample, EighteenKilohertzIsRemoved) {
    for (int rate : {44100, 48000}) {
        const Converted c = convert(rate, 1, 18000.0, 30000.0, 9000);
        EXPECT_LT(db(driver_test::peak(c.out[0], 100) / 30000.0), -85.0) << rate;
    }
}

TEST(Resample, RunsGiveTheFrameByFrameValuesBitForBit) {
    // Runs of assorted lengths (group tails, several moves of the histories,
    // runs longer than what is stored between two moves), converted in place
    // as the encoder does, with some single frames through the frame-by-frame
    // call on the same state; fractional input, one and two channels.
    struct Run {
        int count;
        bool by_frame; // the batched state gets frame-by-frame calls too
    };
    const Run runs[] = {{1, false}, {2, false}, {3, false},  {7, false},   {8, false},  {9, false},
                        {5, true},  {15, false}, {16, false}, {17, false}, {64, false}, {255, false},
                        {256, false}, {1, true}, {257, false}, {300, false}, {511, false}, {2, true},
                        {600, false}, {13, false}, {11, false}, {4, true},  {256, false}, {99, false}};
    static Resample44kState single_44k, batched_44k;
    static Resample48kState single_48k, batched_48k;
    for (int rate : {44100, 48000}) {
        for (int channels = 1; channels <= 2; ++channels) {
            resample_44k_init(single_44k);
            resample_44k_init(batched_44k);
            resample_48k_init(single_48k);
            resample_48k_init(batched_48k);
            bool output_pending_across_runs = false;
            int n = 0;
            for (const Run& run : runs) {
                std::vector<double> in(static_cast<size_t>(run.count * channels));
                for (int i = 0; i < run.count; ++i) {
                    for (int c = 0; c < channels; ++c) {
                        in[static_cast<size_t>(i * channels + c)] =
                            20000.0 * std::sin(0.37 * (n + i) + c) + 7000.0 * std::sin(2.9 * (n + i)) + 0.123 * (n + i);
                    }
                }
                std::vector<double> expected;
                for (int i = 0; i < run.count; ++i) {
                    double frame[2];
                    for (int c = 0; c < channels; ++c) frame[c] = in[static_cast<size_t>(i * channels + c)];
                    const int ready = rate == 44100 ? resample_44k_to_32k_scalar(single_44k, channels, frame)
                                                    : resample_48k_to_32k_scalar(single_48k, channels, frame);
                    if (ready) expected.insert(expected.end(), frame, frame + channels);
                }
                std::vector<double> got = in;
                if (run.by_frame) {
                    got.clear();
                    for (int i = 0; i < run.count; ++i) {
                        double frame[2];
                        for (int c = 0; c < channels; ++c) frame[c] = in[static_cast<size_t>(i * channels + c)];
                        const int ready = rate == 44100 ? resample_44k_to_32k_scalar(batched_44k, channels, frame)
                                                        : resample_48k_to_32k_scalar(batched_48k, channels, frame);
                        if (ready) got.insert(got.end(), frame, frame + channels);
                    }
                } else {
                    const int made = rate == 44100
                                         ? resample_44k_run(batched_44k, channels, got.data(), run.count, got.data())
                                         : resample_48k_run(batched_48k, channels, got.data(), run.count, got.data());
                    got.resize(static_cast<size_t>(made * channels));
                }
                ASSERT_EQ(got.size(), expected.size()) << rate << " " << channels << " " << n;
                for (size_t k = 0; k < got.size(); ++k) {
                    ASSERT_EQ(std::bit_cast<uint64_t>(got[k]), std::bit_cast<uint64_t>(expected[k]))
                        << rate << " " << channels << " frame " << n << " value " << k;
                }
                if (batched_44k.pair_count == 1) output_pending_across_runs = true;
                n += run.count;
            }
            if (rate == 44100) {
                EXPECT_TRUE(output_pending_across_runs) << channels;
            }
        }
    }
}

} // namespace
