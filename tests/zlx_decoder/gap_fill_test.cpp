// The fill under the rebuilt band: finds the low band's edge, brings the hole
// to the level its neighbours tell, adds nothing to silence or before a
// sound, and does not depend on how the stream is chunked.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "zlx_decoder/gap_fill.h"

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr int RATE = 44100;

using Frames = std::vector<std::array<double, 2>>;

// A noise-like sum of sines with random phases, about one every `step_hz`
// (spaced irregularly, so that no two beat in step with the analysis) from
// `from_hz` to `to_hz`, each of amplitude `amplitude` (channel 1 at `right`
// times channel 0's), over `frames` frames from frame `start`.
void add_band(Frames& x, long start, long frames, double from_hz, double to_hz, double step_hz,
              double amplitude, double right, uint32_t seed) {
    for (double f = from_hz; f < to_hz;) {
        seed = seed * 1664525u + 1013904223u;
        const double phase = 2 * PI * (seed >> 8) / double(1 << 24);
        const double w = 2 * PI * f / RATE;
        for (long n = start; n < start + frames && n < long(x.size()); ++n) {
            const double v = amplitude * std::sin(w * double(n) + phase);
            x[size_t(n)][0] += v;
            x[size_t(n)][1] += right * v;
        }
        seed = seed * 1664525u + 1013904223u;
        f += step_hz * (0.5 + (seed >> 8) / double(1 << 24));
    }
}

// Runs the fill over the whole of low/high in chunks of `chunk` frames and
// returns the fill alone.
Frames fill_of(const Frames& low, const Frames& high, int channels, int chunk,
               double* edge_hz = nullptr) {
    auto state = std::make_unique<GapFillState>();
    gap_fill_reset(*state, channels, RATE);
    Frames out = high;
    for (size_t i = 0; i < low.size(); i += size_t(chunk)) {
        const int n = int(std::min(low.size() - i, size_t(chunk)));
        gap_fill_run(*state, channels, RATE, reinterpret_cast<const double(*)[2]>(low[i].data()),
                     reinterpret_cast<double(*)[2]>(out[i].data()), n);
    }
    for (size_t i = 0; i < out.size(); ++i)
        for (int c = 0; c < 2; ++c)
            out[i][c] -= high[i][c];
    if (edge_hz != nullptr) *edge_hz = gap_fill_edge_hz(*state);
    return out;
}

// dB against a full-scale sine of channel c over [from, to).
double level_db(const Frames& x, long from, long to, int c) {
    double sum = 0.0;
    for (long n = from; n < to; ++n)
        sum += x[size_t(n)][c] * x[size_t(n)][c];
    const double mean_square = sum / double(to - from);
    return 10 * std::log10(std::max(mean_square, 1e-30) / (32768.0 * 32768.0 / 2));
}

// Mean power per DFT bin of channel c of x in [from_hz, to_hz) over
// [start, end), by a direct DFT of consecutive Hann windows of 1024: a level
// per unit of bandwidth, comparable between regions of different widths.
double density_db(const Frames& x, long start, long end, int c, double from_hz, double to_hz) {
    constexpr int W = 1024;
    double sum = 0.0;
    int bins = 0;
    for (long s = start; s + W <= end; s += W) {
        for (int k = int(from_hz * W / RATE); k < int(to_hz * W / RATE); ++k, ++bins) {
            double re = 0.0;
            double im = 0.0;
            for (int n = 0; n < W; ++n) {
                const double v = x[size_t(s + n)][c] * (0.5 - 0.5 * std::cos(2 * PI * n / W));
                re += v * std::cos(2 * PI * k * n / W);
                im -= v * std::sin(2 * PI * k * n / W);
            }
            sum += re * re + im * im;
        }
    }
    return 10 * std::log10(std::max(sum / bins, 1e-30));
}

// A low band of "music" up to `edge_hz` and a rebuilt band from a quarter of
// the rate, both flat with the same density, in `seconds`.
struct Scene {
    Frames low;
    Frames high;
};

Scene music(double seconds, double edge_hz, double right = 0.5) {
    const long frames = long(seconds * RATE);
    Scene s{Frames(size_t(frames)), Frames(size_t(frames))};
    add_band(s.low, 0, frames, 3000.0, edge_hz, 43.0, 300.0, right, 1);
    add_band(s.high, 0, frames, RATE / 4.0 + 20.0, RATE * 9.0 / 32, 43.0, 300.0, right, 2);
    return s;
}

TEST(GapFill, SameFillWhateverTheChunks) {
    const Scene s = music(0.5, 10000.0);
    const Frames whole = fill_of(s.low, s.high, 2, 128);
    for (const int chunk : {1, 7, 100}) {
        const Frames other = fill_of(s.low, s.high, 2, chunk);
        ASSERT_EQ(other, whole) << "chunks of " << chunk;
    }
    EXPECT_GT(level_db(whole, 0, long(whole.size()), 0), -60.0) << "no fill at all";
}

// The hole comes up to the neighbours' level, each channel at its own, and
// the fill stays inside the hole.
TEST(GapFill, FillsTheHoleToItsNeighboursLevel) {
    struct Case {
        double edge_hz;
        int channels;
    };
    for (const Case t : {Case{10300.0, 2}, Case{9900.0, 1}}) {
        const Scene s = music(3.0, t.edge_hz);
        double edge = 0.0;
        const Frames fill = fill_of(s.low, s.high, t.channels, 64, &edge);
        EXPECT_NEAR(edge, t.edge_hz, RATE / 256.0);
        const long from = RATE; // the first second settles the averages
        const long to = long(fill.size());
        Frames sum = s.low;
        for (size_t i = 0; i < sum.size(); ++i)
            for (int c = 0; c < 2; ++c)
                sum[i][c] += s.high[i][c] + fill[i][c];
        for (int c = 0; c < t.channels; ++c) {
            const double neighbour = density_db(s.low, from, to, c, 8000.0, 9000.0);
            const double hole = density_db(sum, from, to, c, t.edge_hz + 100, RATE / 4.0 - 200);
            EXPECT_NEAR(hole, neighbour, 2.0) << "edge " << t.edge_hz << " channel " << c;
            // Under the edge and in band 0 the fill is far below what is there.
            EXPECT_LT(density_db(fill, from, to, c, 6000.0, t.edge_hz - 600), neighbour - 25);
            EXPECT_LT(density_db(fill, from, to, c, RATE / 4.0 + 600, RATE * 9.0 / 32),
                      neighbour - 20);
        }
    }
}

// The fill follows the rebuilt band's changes more than the low band's: when
// band 0 falls by 12 dB and the low band stays, the fill falls by about
// 0.6 of that at once (the long-term line between the two moves only slowly).
TEST(GapFill, FollowsTheRebuiltBandMostly) {
    Scene s = music(3.0, 10300.0);
    const long step = 2 * RATE;
    for (long n = step; n < long(s.high.size()); ++n)
        for (int c = 0; c < 2; ++c)
            s.high[size_t(n)][c] *= 0.25;
    const Frames fill = fill_of(s.low, s.high, 2, 64);
    const long after = step + RATE / 20; // past the glide
    const double before_db = level_db(fill, step - RATE / 2, step, 0);
    const double after_db = level_db(fill, after, after + RATE / 2, 0);
    EXPECT_GT(before_db - after_db, 6.0);
    EXPECT_LT(before_db - after_db, 9.0);
}

// Music, then silence with a lone click in it: the fill dies away in the
// silence, nothing comes before the click, and nothing stays after it.
TEST(GapFill, SilenceAndAClickStayClean) {
    const long music_end = 2 * RATE;
    const long click = 3 * RATE + 1000;
    Scene s = music(2.0, 10300.0);
    s.low.resize(size_t(4 * RATE));
    s.high.resize(size_t(4 * RATE));
    for (int c = 0; c < 2; ++c) {
        s.low[size_t(click)][c] = 20000.0;
        s.high[size_t(click)][c] = 8000.0;
    }
    const Frames fill = fill_of(s.low, s.high, 2, 128);
    const long settle = RATE / 4;
    for (int c = 0; c < 2; ++c) {
        EXPECT_LT(level_db(fill, music_end + settle, click, c), -90.0);
        EXPECT_LT(level_db(fill, click + settle, long(fill.size()), c), -90.0);
        for (long n = click - 2000; n <= click; ++n)
            ASSERT_EQ(fill[size_t(n)][c], 0.0) << "fill before the click at " << n - click;
    }
}

// Silence, and a pure tone under the edge with a silent high band: nothing.
TEST(GapFill, NothingForSilenceOrAToneAlone) {
    const long frames = 2 * RATE;
    Frames silent(static_cast<size_t>(frames));
    for (const double tone_hz : {0.0, 1000.0, 9000.0}) {
        Frames low(static_cast<size_t>(frames));
        if (tone_hz > 0) add_band(low, 0, frames, tone_hz, tone_hz + 1, 43.0, 16000.0, 1.0, 3);
        double edge = -1.0;
        const Frames fill = fill_of(low, silent, 2, 128, &edge);
        EXPECT_LT(level_db(fill, 0, frames, 0), -90.0) << "tone at " << tone_hz;
    }
}

} // namespace
