#include "zlx_decoder/gap_fill.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int N = GAP_FILL_FRAME;
constexpr int HOP = GAP_FILL_HOP;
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

// The followed levels fall with this time constant; they rise at once.
constexpr double RELEASE_SECONDS = 0.015;
// The long-term averages (edge, and the share of the target already
// present) span about this long.
constexpr double LONG_TERM_SECONDS = 3.0;

// With random phases and amplitude A on a bin, the sqrt-Hann overlap-add
// gives a noise whose Hann analysis has a power of 3/8 A^2 per bin.
constexpr double AMPLITUDE_FOR_POWER = 8.0 / 3.0;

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
    for (int size = 4; size <= N; size *= 2) {
        const int half = size / 2;
        const int stride = N / size;
        for (int start = 0; start < N; start += size) {
            // Contiguous runs of butterflies: the compiler vectorises these.
            double* ar = re + start;
            double* ai = im + start;
            double* br = ar + half;
            double* bi = ai + half;
            for (int k = 0; k < half; ++k) {
                const double wr = s.twiddle_re[k * stride];
                const double wi = sign * s.twiddle_im[k * stride];
                const double xr = br[k] * wr - bi[k] * wi;
                const double xi = br[k] * wi + bi[k] * wr;
                br[k] = ar[k] - xr;
                bi[k] = ai[k] - xi;
                ar[k] += xr;
                ai[k] += xi;
            }
        }
    }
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
        s.re[n] = s.window[n] * s.low_history[c][n];
        s.im[n] = s.window[n] * s.high_history[c][n];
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

// Updates the edge from the long-term low band.
void find_edge(GapFillState& s) {
    const double reference = mean(s.low_spectrum, REFERENCE_FIRST, REFERENCE_END);
    // Silence tells nothing: the edge found before stays.
    if (reference < SILENT_LOW_BIN) return;
    const double floor = reference * EDGE_DROP;
    int k = QUARTER;
    while (k > LOWEST_EDGE && s.low_spectrum[k - 1] < floor)
        --k;
    s.edge_bin = k;
}

// Follows `now`: at once when it rises, with the release when it falls.
void follow(double& level, double now, double release) {
    level = now >= level ? now : release * level + (1.0 - release) * now;
}

void run_hop(GapFillState& s) {
    const int channels = s.channels;
    double low[GAP_FILL_CHANNELS][GAP_FILL_BINS];
    double high[GAP_FILL_CHANNELS][GAP_FILL_BINS];
    for (int c = 0; c < channels; ++c)
        analyse(s, c, low[c], high[c]);

    // Averages that start as plain means and settle to the long-term span.
    ++s.hops;
    const double weight = std::max(1.0 / static_cast<double>(s.hops), s.long_decay);
    for (int k = 0; k < GAP_FILL_BINS; ++k) {
        double sum = 0.0;
        for (int c = 0; c < channels; ++c)
            sum += low[c][k];
        s.low_spectrum[k] += weight * (sum - s.low_spectrum[k]);
    }
    find_edge(s);
    const int edge = s.edge_bin;
    const int first = edge - FILL_BELOW_EDGE;

    bool any = false;
    if (edge < QUARTER) {
        // Target per bin: a straight line in dB between the level under the
        // edge and band 0's, both taken at the middle of their bins.
        const double below_bin = 0.5 * (edge + BELOW_FIRST + edge + BELOW_END - 1);
        const double above_bin = 0.5 * (ABOVE_FIRST + ABOVE_END - 1);
        double target[GAP_FILL_CHANNELS][GAP_FILL_BINS];
        for (int c = 0; c < channels; ++c) {
            const double below_now = mean(low[c], edge + BELOW_FIRST, edge + BELOW_END);
            const double above_now = mean(high[c], ABOVE_FIRST, ABOVE_END);
            follow(s.below_level[c], below_now, s.release);
            follow(s.above_level[c], above_now, s.release);
            s.below_measured[c] += weight * (below_now - s.below_measured[c]);
            s.above_measured[c] += weight * (above_now - s.above_measured[c]);
            s.below_followed[c] += weight * (s.below_level[c] - s.below_followed[c]);
            s.above_followed[c] += weight * (s.above_level[c] - s.above_followed[c]);
            const double below_bias =
                s.below_followed[c] > 0.0 ? s.below_measured[c] / s.below_followed[c] : 1.0;
            const double above_bias =
                s.above_followed[c] > 0.0 ? s.above_measured[c] / s.above_followed[c] : 1.0;
            const double below = std::log(std::max(s.below_level[c] * below_bias, 1.0));
            const double above = std::log(std::max(s.above_level[c] * above_bias, 1.0));
            for (int k = first; k < QUARTER; ++k) {
                const double a = (k - below_bin) / (above_bin - below_bin);
                target[c][k] = std::exp(below + a * (above - below));
            }
        }
        for (int k = first; k < QUARTER; ++k) {
            double present = 0.0;
            double wanted = 0.0;
            for (int c = 0; c < channels; ++c) {
                present += low[c][k] + high[c][k];
                wanted += target[c][k];
            }
            s.present[k] += weight * (present - s.present[k]);
            s.target[k] += weight * (wanted - s.target[k]);
            // What the chain already lets through there (the slopes of both
            // neighbours), as a long-term share, is not filled again.
            const double missing =
                s.target[k] > 0.0 ? std::max(0.0, 1.0 - s.present[k] / s.target[k]) : 0.0;
            for (int c = 0; c < channels; ++c) {
                const double p = target[c][k] < SILENT_FILL_BIN ? 0.0 : target[c][k] * missing;
                s.fill_power[c][k] = p;
                any = any || p > 0.0;
            }
        }
    }

    // The next hop plays the tail of the last window and the head of this one.
    double head[HOP][GAP_FILL_CHANNELS] = {};
    double next_tail[HOP][GAP_FILL_CHANNELS] = {};
    if (any) {
        // Both channels share the phases, as the rebuilt band shares its
        // noise: channel 0 is the real part of one transform, channel 1 the
        // imaginary part.
        std::memset(s.re, 0, sizeof s.re);
        std::memset(s.im, 0, sizeof s.im);
        for (int k = first; k < QUARTER; ++k) {
            const int p = static_cast<int>(next_noise(s.noise) >> 24);
            const double cr = s.cosine[p];
            const double ci = s.cosine[(p + 3 * N / 4) % N];
            const double a0 = std::sqrt(AMPLITUDE_FOR_POWER * s.fill_power[0][k]);
            const double a1 =
                channels > 1 ? std::sqrt(AMPLITUDE_FOR_POWER * s.fill_power[1][k]) : 0.0;
            // Z[k] = Y0 + i Y1, Z[N-k] = conj Y0 + i conj Y1, Yc = ac e^(i phase)
            s.re[k] = a0 * cr - a1 * ci;
            s.im[k] = a0 * ci + a1 * cr;
            s.re[N - k] = a0 * cr + a1 * ci;
            s.im[N - k] = a1 * cr - a0 * ci;
        }
        transform(s, true);
        constexpr double scale = 1.0 / N;
        for (int n = 0; n < HOP; ++n) {
            head[n][0] = s.re[n] * s.synthesis[n] * scale;
            head[n][1] = s.im[n] * s.synthesis[n] * scale;
            next_tail[n][0] = s.re[n + HOP] * s.synthesis[n + HOP] * scale;
            next_tail[n][1] = s.im[n + HOP] * s.synthesis[n + HOP] * scale;
        }
    }
    for (int n = 0; n < HOP; ++n)
        for (int c = 0; c < GAP_FILL_CHANNELS; ++c) {
            s.pending[n][c] = s.tail[n][c] + head[n][c];
            s.tail[n][c] = next_tail[n][c];
        }

    for (int c = 0; c < channels; ++c) {
        std::memmove(s.low_history[c], s.low_history[c] + HOP, sizeof(double) * (N - HOP));
        std::memmove(s.high_history[c], s.high_history[c] + HOP, sizeof(double) * (N - HOP));
    }
}

} // namespace

void gap_fill_reset(GapFillState& s, int channels, int output_rate_hz) {
    std::memset(static_cast<void*>(&s), 0, sizeof s);
    s.channels = std::clamp(channels, 1, GAP_FILL_CHANNELS);
    s.rate_hz = output_rate_hz;
    const double hop_seconds = HOP / static_cast<double>(std::max(output_rate_hz, 1));
    s.release = std::exp(-hop_seconds / RELEASE_SECONDS);
    s.long_decay = 1.0 - std::exp(-hop_seconds / LONG_TERM_SECONDS);
    s.edge_bin = QUARTER;
    s.noise = 0x2545F491u;
    constexpr double pi = 3.14159265358979323846;
    for (int n = 0; n < N; ++n) {
        // Periodic Hann: its halves overlapped by HOP sum to one, and so do
        // the squares of its square root.
        s.window[n] = 0.5 - 0.5 * std::cos(2.0 * pi * n / N);
        s.synthesis[n] = std::sqrt(s.window[n]);
        s.cosine[n] = std::cos(2.0 * pi * n / N);
        if (n < HOP) {
            s.twiddle_re[n] = std::cos(2.0 * pi * n / N);
            s.twiddle_im[n] = -std::sin(2.0 * pi * n / N);
        }
        int r = 0;
        for (int b = 0; b < LOG2_N; ++b)
            r |= ((n >> b) & 1) << (LOG2_N - 1 - b);
        s.reversed[n] = static_cast<uint8_t>(r);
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
        for (int k = 0; k < count; ++k) {
            const int at = HOP + s.position + k;
            for (int c = 0; c < used; ++c) {
                s.low_history[c][at] = low[i + k][c];
                s.high_history[c][at] = high[i + k][c];
                high[i + k][c] += s.pending[s.position + k][c];
            }
        }
        s.position += count;
        i += count;
        if (s.position == HOP) {
            run_hop(s);
            s.position = 0;
        }
    }
}

double gap_fill_edge_hz(const GapFillState& s) {
    if (s.edge_bin >= QUARTER) return 0.0;
    return (s.edge_bin - FILL_BELOW_EDGE) * static_cast<double>(s.rate_hz) / N;
}
