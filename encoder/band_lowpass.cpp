#include "encoder/band_lowpass.h"

#include <cassert>
#include <cstdint>

#include "encoder/band_lowpass_table.h"

static_assert(BAND_LOWPASS_TAPS == BAND_LOWPASS_RING);
static_assert(BAND_LOWPASS_DELAY == BAND_LOWPASS_TAPS / 2);

void band_lowpass_init(BandLowpassState& state, int band) {
    assert(band >= 0 && band < BAND_LOWPASS_ROWS);
    state.taps = BAND_LOWPASS_TABLE[band].data();
    for (ChannelPair& frame : state.ring) frame = ChannelPair{0.0, 0.0};
    state.write_index = 0;
}

double band_lowpass_filter(BandLowpassState& state, int channels, double* frame) {
    assert(channels >= 1 && channels <= MAX_CHANNELS);
    const int w = state.write_index;
    const ChannelPair input = {frame[0], channels > 1 ? frame[1] : 0.0};
    state.ring[w] = input;
    state.ring[w + BAND_LOWPASS_RING] = input;

    // window[k] is s(100 - k), so g(t) meets window[t] and its mirror window[100 - t].
    const ChannelPair* window = &state.ring[w + 1];
    const double* g = state.taps;
    constexpr int last = BAND_LOWPASS_TAPS - 1;
    ChannelPair y0 = g[BAND_LOWPASS_DELAY] * window[BAND_LOWPASS_DELAY];
    ChannelPair y1 = {0.0, 0.0}, y2 = {0.0, 0.0}, y3 = {0.0, 0.0};
    int t = 0;
    for (; t + 4 <= BAND_LOWPASS_DELAY; t += 4) {
        y0 += g[t] * (window[t] + window[last - t]);
        y1 += g[t + 1] * (window[t + 1] + window[last - t - 1]);
        y2 += g[t + 2] * (window[t + 2] + window[last - t - 2]);
        y3 += g[t + 3] * (window[t + 3] + window[last - t - 3]);
    }
    for (; t < BAND_LOWPASS_DELAY; ++t) y0 += g[t] * (window[t] + window[last - t]);
    const ChannelPair y = (y0 + y1) + (y2 + y3);
    const ChannelPair residual = y - window[BAND_LOWPASS_DELAY];

    // Full-scale high-frequency stereo can pass 2^31, hence 64 bits.
    int64_t energy = 0;
    for (int c = 0; c < channels; ++c) {
        frame[c] = y[c];
        energy = static_cast<int64_t>(static_cast<double>(energy) + residual[c] * residual[c]);
    }
    state.write_index = w + 1 == BAND_LOWPASS_RING ? 0 : w + 1;
    if (channels == 1) energy = static_cast<int64_t>(2.0 * static_cast<double>(energy));
    return static_cast<double>(energy);
}
