#include "encoder/band_lowpass.h"

#include <cassert>
#include <cstdint>

#include "encoder/band_lowpass_table.h"

static_assert(BAND_LOWPASS_TAPS == BAND_LOWPASS_WINDOW && BAND_LOWPASS_RING > BAND_LOWPASS_WINDOW);
static_assert(BAND_LOWPASS_DELAY == BAND_LOWPASS_TAPS / 2);

namespace {

constexpr int LAST = BAND_LOWPASS_TAPS - 1;

// Stores one frame at the write index and returns where its window starts:
// window[k] is s(100 - k), the frame k - 100 steps from the newest.
const ChannelPair* store_frame(BandLowpassState& state, int channels, const double* frame) {
    const int w = state.write_index;
    const ChannelPair input = {frame[0], channels > 1 ? frame[1] : 0.0};
    state.ring[w] = input;
    state.ring[w + BAND_LOWPASS_RING] = input;
    state.write_index = w + 1 == BAND_LOWPASS_RING ? 0 : w + 1;
    return &state.ring[w + BAND_LOWPASS_RING - LAST];
}

// The whole-number residual energy of one frame, from its low band y and
// the input value at the centre.
double residual_energy(int channels, ChannelPair y, ChannelPair centre, double* out) {
    const ChannelPair residual = y - centre;
    // Full-scale high-frequency stereo can pass 2^31, hence 64 bits.
    int64_t energy = 0;
    for (int c = 0; c < channels; ++c) {
        out[c] = y[c];
        energy = static_cast<int64_t>(static_cast<double>(energy) + residual[c] * residual[c]);
    }
    if (channels == 1) energy = static_cast<int64_t>(2.0 * static_cast<double>(energy));
    return static_cast<double>(energy);
}

// The low band of one frame whose window starts at `window`: g(t) meets
// window[t] and its mirror window[100 - t].
ChannelPair low_band(const double* g, const ChannelPair* window) {
    ChannelPair y0 = g[BAND_LOWPASS_DELAY] * window[BAND_LOWPASS_DELAY];
    ChannelPair y1 = {0.0, 0.0}, y2 = {0.0, 0.0}, y3 = {0.0, 0.0};
    int t = 0;
    for (; t + 4 <= BAND_LOWPASS_DELAY; t += 4) {
        y0 += g[t] * (window[t] + window[LAST - t]);
        y1 += g[t + 1] * (window[t + 1] + window[LAST - t - 1]);
        y2 += g[t + 2] * (window[t + 2] + window[LAST - t - 2]);
        y3 += g[t + 3] * (window[t + 3] + window[LAST - t - 3]);
    }
    for (; t < BAND_LOWPASS_DELAY; ++t) y0 += g[t] * (window[t] + window[LAST - t]);
    return (y0 + y1) + (y2 + y3);
}

// The low band of two frames in one pass: the second's window starts one
// entry after the first's, so entries t and t + 1 of the ring give tap t of
// both, lanes 0-1 the first frame and lanes 2-3 the second, each lane in the
// order of low_band.
WIDE_LANES
void low_band_pair(const double* g, const ChannelPair* window, ChannelPair& first, ChannelPair& second) {
    FourLanes centre;
    load_four(centre, &window[BAND_LOWPASS_DELAY]);
    FourLanes y0 = g[BAND_LOWPASS_DELAY] * centre;
    FourLanes y1 = {0.0, 0.0, 0.0, 0.0}, y2 = y1, y3 = y1;
    int t = 0;
    for (; t + 4 <= BAND_LOWPASS_DELAY; t += 4) {
        FourLanes n0, n1, n2, n3, f0, f1, f2, f3;
        load_four(n0, &window[t]);
        load_four(n1, &window[t + 1]);
        load_four(n2, &window[t + 2]);
        load_four(n3, &window[t + 3]);
        load_four(f0, &window[LAST - t]);
        load_four(f1, &window[LAST - t - 1]);
        load_four(f2, &window[LAST - t - 2]);
        load_four(f3, &window[LAST - t - 3]);
        y0 += g[t] * (n0 + f0);
        y1 += g[t + 1] * (n1 + f1);
        y2 += g[t + 2] * (n2 + f2);
        y3 += g[t + 3] * (n3 + f3);
    }
    for (; t < BAND_LOWPASS_DELAY; ++t) {
        FourLanes n0, f0;
        load_four(n0, &window[t]);
        load_four(f0, &window[LAST - t]);
        y0 += g[t] * (n0 + f0);
    }
    const FourLanes y = (y0 + y1) + (y2 + y3);
    first = low_pair(y);
    second = high_pair(y);
}

} // namespace

void band_lowpass_init(BandLowpassState& state, int band) {
    assert(band >= 0 && band < BAND_LOWPASS_ROWS);
    state.taps = BAND_LOWPASS_TABLE[band].data();
    for (ChannelPair& frame : state.ring) frame = ChannelPair{0.0, 0.0};
    state.write_index = 0;
}

double band_lowpass_filter(BandLowpassState& state, int channels, double* frame) {
    assert(channels >= 1 && channels <= MAX_CHANNELS);
    const ChannelPair* window = store_frame(state, channels, frame);
    const ChannelPair y = low_band(state.taps, window);
    return residual_energy(channels, y, window[BAND_LOWPASS_DELAY], frame);
}

void band_lowpass_run(BandLowpassState& state, int channels, const double* in, double* out, double* energy,
                      int count) {
    assert(channels >= 1 && channels <= MAX_CHANNELS);
    for (int i = 0; i < count;) {
        // Two frames share a pass unless the second one wraps around the ring.
        if (i + 1 < count && state.write_index + 1 < BAND_LOWPASS_RING) {
            const ChannelPair* window = store_frame(state, channels, &in[i * channels]);
            store_frame(state, channels, &in[(i + 1) * channels]);
            ChannelPair first, second;
            low_band_pair(state.taps, window, first, second);
            energy[i] = residual_energy(channels, first, window[BAND_LOWPASS_DELAY], &out[i * channels]);
            energy[i + 1] =
                residual_energy(channels, second, window[BAND_LOWPASS_DELAY + 1], &out[(i + 1) * channels]);
            i += 2;
        } else {
            const ChannelPair* window = store_frame(state, channels, &in[i * channels]);
            const ChannelPair y = low_band(state.taps, window);
            energy[i] = residual_energy(channels, y, window[BAND_LOWPASS_DELAY], &out[i * channels]);
            i += 1;
        }
    }
}
