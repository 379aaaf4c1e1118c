#include "zlx_decoder/gap_fill.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "side_info/dsp_vector.h"

namespace {

constexpr int N = GAP_FILL_FRAME;
constexpr int HOP = GAP_FILL_HOP;
constexpr int INTERVAL = HOP * GAP_FILL_ANALYSIS_HOPS; // frames between analyses
constexpr int L = GAP_FILL_TABLE;
static_assert((L & (L - 1)) == 0 && L % (2 * HOP) == 0);
constexpr int QUARTER = GAP_FILL_QUARTER_BIN;
constexpr int LOG2_N = 8;
static_assert(1 << LOG2_N == N);

// The analysis power of one bin for a full-scale sine on it: (32768 * N/4)^2
// with the Hann window.
constexpr double FULL_SCALE_BIN = (32768.0 * N / 4) * (32768.0 * N / 4);
// Below this the long-term low band counts as silence: no edge is decided.
// About 10 dB above the rounding noise of 16-bit samples in one bin.
constexpr double SILENT_LOW_BIN = FULL_SCALE_BIN * 1e-11;
// A fill bin whose target is below this stays silent: -100 dB of full scale.
constexpr double SILENT_FILL_BIN = FULL_SCALE_BIN * 1e-10;

// The edge: the highest bin under a quarter of the rate whose long-term level
// is within EDGE_DROP of the level in the reference bins under it. An
// encoder's lowpass falls by far more than that within two bins; music's
// own tilt over the top fifth of the low band rarely does.
constexpr double EDGE_DROP = 3.16e-3; // 25 dB
constexpr int REFERENCE_FIRST = QUARTER / 2;
constexpr int REFERENCE_END = QUARTER * 11 / 16;
// How far (in power) a bin's level must clear the edge's floor for the
// edge to step over it by one bin: 6 dB.
constexpr double EDGE_MARGIN = 4.0;
// The hole never starts lower than this, whatever the edge: the region
// under it is the low band's, not the fill's.
constexpr int LOWEST_EDGE = REFERENCE_END;

// The neighbours' levels: bins under the edge clear of the lowpass's slope
// (the analysis window spreads the edge over about two bins), and band 0's
// bins clear of the high-band interpolator's rising slope.
constexpr int BELOW_FIRST = -5; // relative to the edge bin
constexpr int BELOW_END = -2;
// The window spreads the low band's last bins over the next two: the fill
// starts that much under the first empty bin, and the share of the target
// already present there keeps it from doubling what sounds.
constexpr int FILL_BELOW_EDGE = 2;
constexpr int ABOVE_FIRST = QUARTER + 4;
constexpr int ABOVE_END = QUARTER + 8;
static_assert(ABOVE_END <= GAP_FILL_BINS);
// Each analysis measures those two levels as one DFT bin at their middles,
// in both halves of the window with a Hann window of half the length: its
// main lobe is twice as wide, about as wide as the bins it stands for. The
// whole transform, for the edge and the share already present, runs at every
// analysis for the first FULL_EARLY of them, then at every FULL_EVERY-th.
constexpr double BELOW_MIDDLE = 0.5 * (BELOW_FIRST + BELOW_END - 1); // from the edge bin
constexpr double ABOVE_MIDDLE = 0.5 * (ABOVE_FIRST + ABOVE_END - 1);
// The half-length window's main lobe spans four of its bins, eight of the
// transform's: its middle under the edge sits that much lower, clear of the
// lowpass's slope.
constexpr double BELOW_SHORT = BELOW_MIDDLE - 1.0;
constexpr long FULL_EARLY = 64;
constexpr long FULL_EVERY = 32;

// How much of the fill's changes from one analysis to the next follow the
// low band under the edge; the rest follow the rebuilt band above. The band
// above tells the hole's changes better: on music, the hole's level in a
// 512-frame window is best told from the same window's neighbours with a
// weight of 0.1 to 0.2 on the low band; a fill that can only look back does
// best with 0.4 (0.3 and 0.5 are within 0.05 dB of it, 0.6 and 0.2 lose 0.1
// to 0.3 dB). The rebuilt band is noise: its change is read from its whole
// power, as one bin's power alone strays by several dB from window to window.
constexpr double FOLLOW_BELOW = 0.4;
// The line in dB between the neighbours falls short of music's level in the
// hole (by 1 to 3 dB on the report's music at every rate), and the mean of a
// product of the neighbours' changes is under the product of their means: the
// fill is lifted by 1 dB.
constexpr double LIFT = 1.26;
// The followed levels fall with this time constant; they rise at once.
constexpr double RELEASE_SECONDS = 0.015;
// The gain reaches a higher target within a hop, a lower one by the next
// analysis.
constexpr int RISE_FRAMES = HOP;
constexpr int FALL_FRAMES = INTERVAL;
// The table is shaped again when its shape is off (in power) at some bin:
// while the long-term averages settle (their first span) by RESHAPE_EARLY at
// most every RESHAPE_EARLY_ANALYSES, then by RESHAPE_LATER at most every
// RESHAPE_LATER_ANALYSES (about 6 s at 44.1 kHz). The change is a
// crossfade; a shaping costs 32 transforms.
constexpr double RESHAPE_EARLY = 1.06; // 0.25 dB
constexpr double RESHAPE_LATER = 1.26; // 1 dB
constexpr long RESHAPE_EARLY_ANALYSES = 16;
constexpr long RESHAPE_LATER_ANALYSES = 512;
constexpr int FADE_FRAMES = INTERVAL;
// The long-term tilt across the hole is kept within +-40 dB.
constexpr double MAX_TILT = 9.2;
// The long-term averages (edge, and the share of the target already
// present) span about this long.
constexpr double LONG_TERM_SECONDS = 3.0;

// With random phases and amplitude A on a bin, the sqrt-Hann overlap-add
// gives a noise whose Hann analysis has a power of 3/8 A^2 per bin.
constexpr double AMPLITUDE_FOR_POWER = 8.0 / 3.0;

// One pass of the transform: the butterflies of every group of 2 half
// values, with the pass's twiddles tr/ti (ti times sign).
void pass_narrow(double* re, double* im, const double* tr, const double* ti, double sign,
                 int half) {
    for (int start = 0; start < N; start += 2 * half) {
        // Contiguous runs of butterflies: the compiler vectorises these.
        double* __restrict ar = re + start;
        double* __restrict ai = im + start;
        double* __restrict br = ar + half;
        double* __restrict bi = ai + half;
        for (int k = 0; k < half; ++k) {
            const double wr = tr[k];
            const double wi = sign * ti[k];
            const double xr = br[k] * wr - bi[k] * wi;
            const double xi = br[k] * wi + bi[k] * wr;
            br[k] = ar[k] - xr;
            bi[k] = ai[k] - xi;
            ar[k] += xr;
            ai[k] += xi;
        }
    }
}

#if DSP_HAS_WIDE
// pass_narrow four butterflies at a time (half a multiple of 4), lane by lane
// the same operations.
DSP_WIDE void pass_wide(double* re, double* im, const double* tr, const double* ti, double sign,
                        int half) {
    const Double4 sg = splat4(sign);
    for (int start = 0; start < N; start += 2 * half) {
        double* ar = re + start;
        double* ai = im + start;
        double* br = ar + half;
        double* bi = ai + half;
        for (int k = 0; k < half; k += 4) {
            const Double4 wr = load4(tr + k);
            const Double4 wi = sg * load4(ti + k);
            const Double4 vr = load4(br + k);
            const Double4 vi = load4(bi + k);
            const Double4 ur = load4(ar + k);
            const Double4 ui = load4(ai + k);
            const Double4 xr = vr * wr - vi * wi;
            const Double4 xi = vr * wi + vi * wr;
            store4(br + k, ur - xr);
            store4(bi + k, ui - xi);
            store4(ar + k, ur + xr);
            store4(ai + k, ui + xi);
        }
    }
}
#endif

// In-place complex FFT of state.re/im, forward (e^-i) or inverse (e^+i,
// unscaled).
void transform(GapFillState& s, bool inverse) {
    double* re = s.re;
    double* im = s.im;
    for (int i = 0; i < N; ++i) {
        const int j = s.reversed[i];
        if (j > i) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }
    // The first pass needs no twiddles.
    for (int a = 0; a < N; a += 2) {
        const double xr = re[a + 1];
        const double xi = im[a + 1];
        re[a + 1] = re[a] - xr;
        im[a + 1] = im[a] - xi;
        re[a] += xr;
        im[a] += xi;
    }
    const double sign = inverse ? -1.0 : 1.0;
#if DSP_HAS_WIDE
    const bool wide = dsp_wide_available();
#else
    const bool wide = false;
#endif
    for (int half = 2; half < N; half *= 2) {
        const double* tr = s.twiddle_re + half - 1;
        const double* ti = s.twiddle_im + half - 1;
#if DSP_HAS_WIDE
        if (wide && half >= 4) {
            pass_wide(re, im, tr, ti, sign, half);
            continue;
        }
#endif
        pass_narrow(re, im, tr, ti, sign, half);
    }
    (void)wide;
}

uint32_t next_noise(uint32_t& x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

// Power per bin of both inputs of one channel's window: the low band in
// `low`, the high band in `high`, bins 0 .. GAP_FILL_BINS-1. One complex
// transform carries both: the low band as the real part, the high band as the
// imaginary part.
void analyse(GapFillState& s, int c, double* low, double* high) {
    for (int n = 0; n < N; ++n) {
        s.re[n] = s.window[n] * s.low_history[n][c];
        s.im[n] = s.window[n] * s.high_history[n][c];
    }
    transform(s, false);
    for (int k = 0; k < GAP_FILL_BINS; ++k) {
        const int m = (N - k) % N;
        // low = (Z[k] + conj Z[N-k]) / 2, high = (Z[k] - conj Z[N-k]) / 2i
        const double lr = 0.5 * (s.re[k] + s.re[m]);
        const double li = 0.5 * (s.im[k] - s.im[m]);
        const double hr = 0.5 * (s.im[k] + s.im[m]);
        const double hi = 0.5 * (s.re[m] - s.re[k]);
        low[k] = lr * lr + li * li;
        high[k] = hr * hr + hi * hi;
    }
}

double mean(const double* v, int first, int end) {
    double sum = 0.0;
    for (int k = first; k < end; ++k)
        sum += v[k];
    return sum / (end - first);
}

// The power of one windowed DFT bin of HOP frames of channel c of x, the
// bin's window and phase terms given.
double bin_power_narrow(const double (*x)[2], int c, const double* re, const double* im) {
    // Four partial sums each: independent chains the processor overlaps, and
    // the lanes of the wide form, which sums in the same order.
    double a[4] = {};
    double b[4] = {};
    for (int n = 0; n < HOP; n += 4)
        for (int j = 0; j < 4; ++j) {
            a[j] += x[n + j][c] * re[n + j];
            b[j] += x[n + j][c] * im[n + j];
        }
    const double sa = (a[0] + a[1]) + (a[2] + a[3]);
    const double sb = (b[0] + b[1]) + (b[2] + b[3]);
    return sa * sa + sb * sb;
}

#if DSP_HAS_WIDE
// bin_power_narrow of both channels and both halves of the two windows, in
// one pass: frames n, n+1 of both channels in one vector against the terms
// twice over (re2, im2), frames n+2, n+3 in another; each lane sums as one
// of bin_power_narrow's partial sums does.
DSP_WIDE void window_powers_wide(const GapFillState& s, double* below, double* above) {
    const double* x = s.low_history[0];
    const double* y = s.high_history[0];
    Double4 a[8];
    Double4 b[8];
    for (int j = 0; j < 8; ++j) {
        a[j] = splat4(0.0);
        b[j] = splat4(0.0);
    }
    for (int n = 0; n < HOP; n += 4) {
        // Vector h of each window holds frames 2h, 2h + 1 (of four).
        for (int h = 0; h < 2; ++h) {
            const Double4 r = load4(s.below_re2 + 2 * n + 4 * h);
            const Double4 i = load4(s.below_im2 + 2 * n + 4 * h);
            const Double4 r2 = load4(s.above_re2 + 2 * n + 4 * h);
            const Double4 i2 = load4(s.above_im2 + 2 * n + 4 * h);
            const Double4 x0 = load4(x + 2 * n + 4 * h);
            const Double4 x1 = load4(x + 2 * (HOP + n) + 4 * h);
            const Double4 y0 = load4(y + 2 * n + 4 * h);
            const Double4 y1 = load4(y + 2 * (HOP + n) + 4 * h);
            a[h] += x0 * r;
            b[h] += x0 * i;
            a[2 + h] += x1 * r;
            b[2 + h] += x1 * i;
            a[4 + h] += y0 * r2;
            b[4 + h] += y0 * i2;
            a[6 + h] += y1 * r2;
            b[6 + h] += y1 * i2;
        }
    }
    // Per channel c, the partial sums j = 0 .. 3 sit in lane c + 2 (j % 2) of
    // vector j / 2.
    double p[4][2];
    for (int w = 0; w < 4; ++w)
        for (int c = 0; c < 2; ++c) {
            const Double4 a0 = a[2 * w];
            const Double4 a1 = a[2 * w + 1];
            const Double4 b0 = b[2 * w];
            const Double4 b1 = b[2 * w + 1];
            const double sa = (a0[c] + a0[c + 2]) + (a1[c] + a1[c + 2]);
            const double sb = (b0[c] + b0[c + 2]) + (b1[c] + b1[c + 2]);
            p[w][c] = sa * sa + sb * sb;
        }
    for (int c = 0; c < 2; ++c) {
        below[c] = p[0][c] + p[1][c];
        above[c] = p[2][c] + p[3][c];
    }
}
#endif

// Per channel, the power of the bin under the edge in the low band's window
// and of band 0's in the high band's, each as the sum over both halves.
void window_powers(const GapFillState& s, double* below, double* above) {
#if DSP_HAS_WIDE
    if (dsp_wide_available()) {
        window_powers_wide(s, below, above);
        return;
    }
#endif
    for (int c = 0; c < s.channels; ++c) {
        below[c] = bin_power_narrow(s.low_history, c, s.below_re, s.below_im) +
                   bin_power_narrow(s.low_history + HOP, c, s.below_re, s.below_im);
        above[c] = bin_power_narrow(s.high_history, c, s.above_re, s.above_im) +
                   bin_power_narrow(s.high_history + HOP, c, s.above_re, s.above_im);
    }
}

// A Hann window of HOP frames times e^(-2 pi i bin n / N).
// re2/im2: the same with each term twice.
void make_bin(double bin, double* re, double* im, double* re2, double* im2) {
    constexpr double pi = 3.14159265358979323846;
    for (int n = 0; n < HOP; ++n) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * pi * n / HOP);
        re[n] = w * std::cos(2.0 * pi * bin * n / N);
        im[n] = -w * std::sin(2.0 * pi * bin * n / N);
        re2[2 * n] = re2[2 * n + 1] = re[n];
        im2[2 * n] = im2[2 * n + 1] = im[n];
    }
}

// Per channel, the power of the whole high band in the analysis window (both
// of its halves, unwindowed).
void high_powers_narrow(const GapFillState& s, double* power) {
    // Four partial sums, as the wide form's lanes: sums j and j + 2 belong
    // to channel j % 2.
    const double* v = s.high_history[0];
    double a[4] = {};
    for (int n = 0; n < 2 * GAP_FILL_FRAME; n += 4)
        for (int j = 0; j < 4; ++j)
            a[j] += v[n + j] * v[n + j];
    power[0] = a[0] + a[2];
    power[1] = a[1] + a[3];
}

#if DSP_HAS_WIDE
DSP_WIDE void high_powers_wide(const GapFillState& s, double* power) {
    const double* v = s.high_history[0];
    Double4 a = splat4(0.0);
    for (int n = 0; n < 2 * GAP_FILL_FRAME; n += 4) {
        const Double4 x = load4(v + n);
        a += x * x;
    }
    power[0] = a[0] + a[2];
    power[1] = a[1] + a[3];
}
#endif

void high_powers(const GapFillState& s, double* power) {
#if DSP_HAS_WIDE
    if (dsp_wide_available()) {
        high_powers_wide(s, power);
        return;
    }
#endif
    high_powers_narrow(s, power);
}

// Updates the edge from the long-term low band.
void find_edge(GapFillState& s) {
    const double reference = mean(s.low_spectrum, REFERENCE_FIRST, REFERENCE_END);
    // Silence tells nothing: the edge found before stays.
    if (reference < SILENT_LOW_BIN) return;
    const double floor = reference * EDGE_DROP;
    int k = QUARTER;
    while (k > LOWEST_EDGE && s.low_spectrum[k - 1] < floor)
        --k;
    // A step of one bin needs the bin it moves over to clear the floor by
    // EDGE_MARGIN: an edge on the border of two bins would otherwise flicker
    // between them, and each flicker shapes the table again.
    const int edge = s.edge_bin;
    if (edge < QUARTER && k == edge + 1 && s.low_spectrum[edge] < floor * EDGE_MARGIN) return;
    if (edge < QUARTER && k == edge - 1 && s.low_spectrum[k] * EDGE_MARGIN >= floor) return;
    s.edge_bin = k;
}

// Follows `now`: at once when it rises, with the release when it falls.
void follow(double& level, double now, double release) {
    level = now >= level ? now : release * level + (1.0 - release) * now;
}

// Shapes the table that is not playing: a noise of period L whose Hann
// analysis has the power shape[k] in bin k at unit gain. Frames of random
// phases, overlapped and added around the loop with the sqrt-Hann window;
// two frames per transform, as its real and imaginary parts.
void shape_table(GapFillState& s, const double* shape, int first) {
    float* table = s.table[1 - s.table_playing];
    std::fill(table, table + L, 0.0f);
    constexpr double scale = 1.0 / N;
    double amplitude[GAP_FILL_BINS];
    for (int k = first; k < QUARTER; ++k)
        amplitude[k] = std::sqrt(AMPLITUDE_FOR_POWER * shape[k]);
    for (int f = 0; f < L / HOP; f += 2) {
        std::memset(s.re, 0, sizeof s.re);
        std::memset(s.im, 0, sizeof s.im);
        for (int k = first; k < QUARTER; ++k) {
            const double a = amplitude[k];
            double phase_re[2];
            double phase_im[2];
            for (int j = 0; j < 2; ++j) {
                const int p = static_cast<int>(next_noise(s.noise) >> 24);
                phase_re[j] = a * s.cosine[p];
                phase_im[j] = a * s.cosine[(p + 3 * N / 4) % N];
            }
            // Z[k] = Y0 + i Y1, Z[N-k] = conj Y0 + i conj Y1
            s.re[k] = phase_re[0] - phase_im[1];
            s.im[k] = phase_im[0] + phase_re[1];
            s.re[N - k] = phase_re[0] + phase_im[1];
            s.im[N - k] = phase_re[1] - phase_im[0];
        }
        transform(s, true);
        for (int n = 0; n < N; ++n) {
            const int at0 = (f * HOP + n) % L;
            const int at1 = ((f + 1) * HOP + n) % L;
            table[at0] += static_cast<float>(s.re[n] * s.synthesis[n] * scale);
            table[at1] += static_cast<float>(s.im[n] * s.synthesis[n] * scale);
        }
    }
    std::memcpy(s.table_shape, shape, sizeof s.table_shape);
    s.table_playing = 1 - s.table_playing;
    s.fade_left = FADE_FRAMES;
    s.analyses_since_table = 0;
}

// Sets channel c's glide towards `target`.
void glide_to(GapFillState& s, int c, double target) {
    s.gain_target[c] = target;
    s.glide_from[c] = s.gain[c];
    s.glide_done[c] = 0;
    if (target == s.gain[c]) {
        s.glide_left[c] = 0;
        return;
    }
    const int frames = target > s.gain[c] ? RISE_FRAMES : FALL_FRAMES;
    s.gain_step[c] = (target - s.gain[c]) / frames;
    s.glide_left[c] = frames;
}

void analyse_all(GapFillState& s) {
    const int channels = s.channels;

    // Averages that start as plain means and settle to the long-term span.
    ++s.analyses;
    ++s.analyses_since_table;
    const double weight = std::max(1.0 / static_cast<double>(s.analyses), s.long_decay);
    if (s.analyses <= FULL_EARLY || s.analyses % FULL_EVERY == 0) {
        double low[GAP_FILL_CHANNELS][GAP_FILL_BINS];
        double high[GAP_FILL_CHANNELS][GAP_FILL_BINS];
        for (int c = 0; c < channels; ++c)
            analyse(s, c, low[c], high[c]);
        ++s.full_analyses;
        const double full_weight =
            std::max(1.0 / static_cast<double>(s.full_analyses),
                     std::min(1.0, s.long_decay * static_cast<double>(FULL_EVERY)));
        for (int k = 0; k < GAP_FILL_BINS; ++k) {
            double low_sum = 0.0;
            double present = 0.0;
            for (int c = 0; c < channels; ++c) {
                low_sum += low[c][k];
                present += low[c][k] + high[c][k];
            }
            s.low_spectrum[k] += full_weight * (low_sum - s.low_spectrum[k]);
            s.present[k] += full_weight * (present - s.present[k]);
        }
        find_edge(s);
    }
    const int edge = s.edge_bin;
    if (edge >= QUARTER) {
        for (int c = 0; c < channels; ++c)
            glide_to(s, c, 0.0);
        return;
    }
    if (edge != s.below_bin) {
        make_bin(edge + BELOW_SHORT, s.below_re, s.below_im, s.below_re2, s.below_im2);
        s.below_bin = edge;
    }
    const int first = edge - FILL_BELOW_EDGE;

    // Target per bin: a straight line in dB between the level under the edge
    // and band 0's, both taken at the middle of their bins.
    const double below_bin = edge + BELOW_MIDDLE;
    const double above_bin = ABOVE_MIDDLE;
    double slope[GAP_FILL_BINS];
    double mean_slope = 0.0;
    for (int k = first; k < QUARTER; ++k) {
        slope[k] = (k - below_bin) / (above_bin - below_bin);
        mean_slope += slope[k];
    }
    mean_slope /= QUARTER - first;

    double wanted[GAP_FILL_BINS] = {};
    double centre[GAP_FILL_CHANNELS];
    double below_sum = 0.0;
    double above_sum = 0.0;
    // Half the window has half the noise power per bin: the two halves' sum
    // is on the scale of the whole window's bins.
    double below_power[GAP_FILL_CHANNELS];
    double above_power[GAP_FILL_CHANNELS];
    window_powers(s, below_power, above_power);
    // The high band's change: its power now over its long-term mean, in log.
    double high_power[GAP_FILL_CHANNELS];
    high_powers(s, high_power);
    double change[GAP_FILL_CHANNELS];
    for (int c = 0; c < channels; ++c) {
        s.high_long[c] += weight * (high_power[c] - s.high_long[c]);
        change[c] =
            std::log(std::max(high_power[c], 1.0)) - std::log(std::max(s.high_long[c], 1.0));
    }
    for (int c = 0; c < channels; ++c) {
        const double below_now = below_power[c];
        const double above_now = above_power[c];
        follow(s.below_level[c], below_now, s.release);
        follow(s.above_level[c], above_now, s.release);
        s.below_measured[c] += weight * (below_now - s.below_measured[c]);
        s.above_measured[c] += weight * (above_now - s.above_measured[c]);
        s.below_followed[c] += weight * (s.below_level[c] - s.below_followed[c]);
        s.above_followed[c] += weight * (s.above_level[c] - s.above_followed[c]);
        below_sum += s.below_measured[c];
        above_sum += s.above_measured[c];
        const double below_bias =
            s.below_followed[c] > 0.0 ? s.below_measured[c] / s.below_followed[c] : 1.0;
        const double above_bias =
            s.above_followed[c] > 0.0 ? s.above_measured[c] / s.above_followed[c] : 1.0;
        const double below = std::log(std::max(s.below_level[c] * below_bias, 1.0));
        const double above = std::log(std::max(s.above_level[c] * above_bias, 1.0));
        // exp(below + slope[k] (above - below)): slope[k] steps evenly in k.
        const double per_bin = std::exp((above - below) / (above_bin - below_bin));
        double level = std::exp(below + slope[first] * (above - below));
        for (int k = first; k < QUARTER; ++k) {
            wanted[k] += level;
            level *= per_bin;
        }
        // The level at the hole's middle: the long-term line between the
        // neighbours, moved by how far each neighbour now stands from its own
        // long-term level, the rebuilt band weighing the most.
        const double below_long = std::log(std::max(s.below_measured[c], 1.0));
        const double above_long = std::log(std::max(s.above_measured[c], 1.0));
        centre[c] =
            LIFT * std::exp(below_long + mean_slope * (above_long - below_long) +
                            FOLLOW_BELOW * (below - below_long) + (1.0 - FOLLOW_BELOW) * change[c]);
    }

    // The shape: what the chain already lets through there (the slopes of
    // both neighbours), as a long-term share, is not filled again; the tilt
    // across the hole is the long-term one, the gain follows the level at
    // its middle.
    const double tilt = std::clamp(std::log(std::max(above_sum, 1.0) / std::max(below_sum, 1.0)),
                                   -MAX_TILT, MAX_TILT);
    double shape[GAP_FILL_BINS] = {};
    bool reshape = edge != s.table_edge;
    const bool settling = s.analyses * s.long_decay < 1.0;
    const long reshape_after = settling ? RESHAPE_EARLY_ANALYSES : RESHAPE_LATER_ANALYSES;
    const double reshape_ratio = settling ? RESHAPE_EARLY : RESHAPE_LATER;
    const double tilt_per_bin = std::exp(tilt / (above_bin - below_bin));
    double tilt_now = std::exp((slope[first] - mean_slope) * tilt);
    for (int k = first; k < QUARTER; ++k) {
        s.target[k] += weight * (wanted[k] - s.target[k]);
        const double missing =
            s.target[k] > 0.0 ? std::max(0.0, 1.0 - s.present[k] / s.target[k]) : 0.0;
        shape[k] = missing * tilt_now;
        tilt_now *= tilt_per_bin;
        const double was = s.table_shape[k];
        if (shape[k] > was * reshape_ratio || was > shape[k] * reshape_ratio)
            reshape = reshape || s.analyses_since_table >= reshape_after;
    }
    if (reshape && s.fade_left == 0) {
        shape_table(s, shape, first);
        s.table_edge = edge;
    }
    for (int c = 0; c < channels; ++c)
        glide_to(s, c, centre[c] < SILENT_FILL_BIN ? 0.0 : std::sqrt(centre[c]));
}

void end_hop(GapFillState& s) {
    if (++s.hop == GAP_FILL_ANALYSIS_HOPS) {
        s.hop = 0;
        analyse_all(s);
    }
}

// The gains of a run: frame j of it plays channel c at
// base[c] + (offset[c] + j) * step[c], a glide's gain after offset[c] + j of
// its frames (step 0 when the gain rests). Every frame's gain stands alone,
// so the loops below run without a sum carried from frame to frame, and the
// narrow and the wide forms round alike.
struct Gains {
    double base[GAP_FILL_CHANNELS];
    double step[GAP_FILL_CHANNELS];
    double offset[GAP_FILL_CHANNELS];
};

// Adds v[j] at the gains to both channels of out[j], j < n.
void add_stereo_narrow(double (*out)[2], const float* v, int n, const Gains& g) {
    const Double2 base = {g.base[0], g.base[1]};
    const Double2 step = {g.step[0], g.step[1]};
    const Double2 offset = {g.offset[0], g.offset[1]};
    for (int j = 0; j < n; ++j) {
        const double jd = j;
        const double x = v[j];
        const Double2 gain = base + (Double2{jd, jd} + offset) * step;
        store2(out[j], load2(out[j]) + gain * Double2{x, x});
    }
}

#if DSP_HAS_WIDE
typedef float Float4 __attribute__((vector_size(16)));

// add_stereo_narrow two frames to a vector, four to an iteration.
DSP_WIDE void add_stereo_wide(double (*out)[2], const float* v, int n, const Gains& g) {
    const Double4 base = {g.base[0], g.base[1], g.base[0], g.base[1]};
    const Double4 step = {g.step[0], g.step[1], g.step[0], g.step[1]};
    const Double4 offset = {g.offset[0], g.offset[1], g.offset[0] + 1.0, g.offset[1] + 1.0};
    const Double4 two = splat4(2.0);
    int j = 0;
    for (; j + 4 <= n; j += 4) {
        Float4 f;
        std::memcpy(&f, v + j, sizeof f);
        const Double4 x = __builtin_convertvector(f, Double4);
        const Double4 x01 = __builtin_shufflevector(x, x, 0, 0, 1, 1);
        const Double4 x23 = __builtin_shufflevector(x, x, 2, 2, 3, 3);
        // Whole numbers: the sums are exact.
        const Double4 at = splat4(j) + offset;
        const Double4 g01 = base + at * step;
        const Double4 g23 = base + (at + two) * step;
        store4(out[j], load4(out[j]) + g01 * x01);
        store4(out[j + 2], load4(out[j + 2]) + g23 * x23);
    }
    if (j < n)
        add_stereo_narrow(out + j, v + j, n - j,
                          Gains{{g.base[0], g.base[1]},
                                {g.step[0], g.step[1]},
                                {g.offset[0] + j, g.offset[1] + j}});
}
#endif

void add_stereo(double (*out)[2], const float* v, int n, const Gains& g) {
#if DSP_HAS_WIDE
    if (dsp_wide_available()) {
        add_stereo_wide(out, v, n, g);
        return;
    }
#endif
    add_stereo_narrow(out, v, n, g);
}

// Adds `count` frames of the noise at the gliding gains to `out`, in runs
// over which every glide and the crossfade either go on or rest, and the
// table does not wrap.
void play(GapFillState& s, double (*out)[2], int count) {
    const int used = s.channels;
    const float* now = s.table[s.table_playing];
    const float* old = s.table[1 - s.table_playing];
    int k = 0;
    while (k < count) {
        int n = count - k;
        bool quiet = true;
        for (int c = 0; c < used; ++c) {
            if (s.glide_left[c] > 0) n = std::min(n, s.glide_left[c]);
            quiet = quiet && s.glide_left[c] == 0 && s.gain[c] == 0.0;
        }
        if (s.fade_left > 0) n = std::min(n, s.fade_left);
        const int p = s.table_position;
        if (!quiet) n = std::min(n, L - p);
        Gains g = {};
        for (int c = 0; c < used; ++c) {
            const bool gliding = s.glide_left[c] > 0;
            g.base[c] = gliding ? s.glide_from[c] : s.gain[c];
            g.step[c] = gliding ? s.gain_step[c] : 0.0;
            g.offset[c] = gliding ? s.glide_done[c] : 0.0;
        }
        if (quiet) {
            // Nothing to add: the table moves on.
        } else if (s.fade_left > 0) {
            for (int j = 0; j < n; ++j) {
                // Two independent noises: their powers cross.
                const double x = static_cast<double>(s.fade_left - j) / FADE_FRAMES;
                const double v = std::sqrt(1.0 - x) * now[p + j] + std::sqrt(x) * old[p + j];
                for (int c = 0; c < used; ++c)
                    out[k + j][c] += (g.base[c] + (j + g.offset[c]) * g.step[c]) * v;
            }
        } else if (used > 1) {
            add_stereo(out + k, now + p, n, g);
        } else {
            for (int j = 0; j < n; ++j)
                out[k + j][0] += (g.base[0] + (j + g.offset[0]) * g.step[0]) * now[p + j];
        }
        s.table_position = (p + n) & (L - 1);
        if (s.fade_left > 0) s.fade_left -= n;
        for (int c = 0; c < used; ++c) {
            if (s.glide_left[c] == 0) continue;
            s.glide_left[c] -= n;
            s.glide_done[c] += n;
            // A glide ends on its target exactly.
            s.gain[c] = s.glide_left[c] == 0 ? s.gain_target[c]
                                             : s.glide_from[c] + s.glide_done[c] * s.gain_step[c];
        }
        k += n;
    }
}

} // namespace

void gap_fill_reset(GapFillState& s, int channels, int output_rate_hz) {
    std::memset(static_cast<void*>(&s), 0, sizeof s);
    s.channels = std::clamp(channels, 1, GAP_FILL_CHANNELS);
    s.rate_hz = output_rate_hz;
    const double seconds = INTERVAL / static_cast<double>(std::max(output_rate_hz, 1));
    s.release = std::exp(-seconds / RELEASE_SECONDS);
    s.long_decay = 1.0 - std::exp(-seconds / LONG_TERM_SECONDS);
    s.edge_bin = QUARTER;
    s.table_edge = QUARTER;
    s.below_bin = QUARTER;
    s.noise = 0x2545F491u;
    constexpr double pi = 3.14159265358979323846;
    for (int n = 0; n < N; ++n) {
        // Periodic Hann: its halves overlapped by HOP sum to one, and so do
        // the squares of its square root.
        s.window[n] = 0.5 - 0.5 * std::cos(2.0 * pi * n / N);
        s.synthesis[n] = std::sqrt(s.window[n]);
        s.cosine[n] = std::cos(2.0 * pi * n / N);
        int r = 0;
        for (int b = 0; b < LOG2_N; ++b)
            r |= ((n >> b) & 1) << (LOG2_N - 1 - b);
        s.reversed[n] = static_cast<uint8_t>(r);
    }
    make_bin(ABOVE_MIDDLE, s.above_re, s.above_im, s.above_re2, s.above_im2);
    for (int half = 1; half < N; half *= 2)
        for (int k = 0; k < half; ++k) {
            s.twiddle_re[half - 1 + k] = std::cos(pi * k / half);
            s.twiddle_im[half - 1 + k] = -std::sin(pi * k / half);
        }
}

void gap_fill_run(GapFillState& s, int channels, int output_rate_hz, const double (*low)[2],
                  double (*high)[2], int frames) {
    if (channels != s.channels || output_rate_hz != s.rate_hz)
        gap_fill_reset(s, channels, output_rate_hz);
    const int used = s.channels;
    int i = 0;
    while (i < frames) {
        const int count = std::min(frames - i, HOP - s.position);
        // Only the last two hops before an analysis are read.
        const int window_hop = s.hop - (GAP_FILL_ANALYSIS_HOPS - N / HOP);
        if (window_hop >= 0) {
            const int at = window_hop * HOP + s.position;
            if (used == GAP_FILL_CHANNELS) {
                std::memcpy(s.low_history[at], low[i], sizeof low[0] * count);
                std::memcpy(s.high_history[at], high[i], sizeof high[0] * count);
            } else {
                for (int k = 0; k < count; ++k) {
                    s.low_history[at + k][0] = low[i + k][0];
                    s.high_history[at + k][0] = high[i + k][0];
                }
            }
        }
        play(s, high + i, count);
        s.position += count;
        i += count;
        if (s.position == HOP) {
            end_hop(s);
            s.position = 0;
        }
    }
}

void gap_fill_hook(void* state, int channels, int output_rate_hz, const double (*low)[2],
                   double (*high)[2], int frames) {
    gap_fill_run(*static_cast<GapFillState*>(state), channels, output_rate_hz, low, high, frames);
}

double gap_fill_edge_hz(const GapFillState& s) {
    if (s.edge_bin >= QUARTER) return 0.0;
    return (s.edge_bin - FILL_BELOW_EDGE) * static_cast<double>(s.rate_hz) / N;
}
