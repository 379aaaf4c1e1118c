#include "encoder/halfband.h"

#include <cassert>

#include "encoder/halfband_table.h"

void halfband_init(HalfbandState& state) {
    for (ChannelPair& frame : state.ring) frame = ChannelPair{0.0, 0.0};
    state.write_index = 0;
}

void halfband_push(HalfbandState& state, int channels, const double* frame) {
    assert(channels >= 1 && channels <= MAX_CHANNELS);
    const int w = state.write_index;
    const ChannelPair input = {frame[0], channels > 1 ? frame[1] : 0.0};
    state.ring[w] = input;
    state.ring[w + HALFBAND_RING] = input;
    state.write_index = w + 1 == HALFBAND_RING ? 0 : w + 1;
}

double halfband_filter(HalfbandState& state, int channels, double* frame) {
    halfband_push(state, channels, frame);
    // After the push, window[k] is the frame 167 - k before the newest: the
    // non-zero taps meet every second one of the oldest 167, h(t) at 2t and
    // its mirror h(83 - t) at 166 - 2t. For 16-bit input every product and
    // partial sum is a whole multiple of 2^-24 below 2^53 of them, so the
    // folded sum in four chains equals the plain one bit for bit.
    const ChannelPair* window = &state.ring[state.write_index];
    const double* h = HALFBAND_TAP_VALUES.data();
    constexpr int last = 2 * (HALFBAND_TAPS - 1);
    ChannelPair acc0 = {0.0, 0.0}, acc1 = {0.0, 0.0}, acc2 = {0.0, 0.0}, acc3 = {0.0, 0.0};
    int t = 0;
    for (; t + 4 <= HALFBAND_HALF_TAPS; t += 4) {
        acc0 += h[t] * (window[2 * t] + window[last - 2 * t]);
        acc1 += h[t + 1] * (window[2 * t + 2] + window[last - 2 * t - 2]);
        acc2 += h[t + 2] * (window[2 * t + 4] + window[last - 2 * t - 4]);
        acc3 += h[t + 3] * (window[2 * t + 6] + window[last - 2 * t - 6]);
    }
    for (; t < HALFBAND_HALF_TAPS; ++t) acc0 += h[t] * (window[2 * t] + window[last - 2 * t]);
    const ChannelPair acc = (acc0 + acc1) + (acc2 + acc3);
    const ChannelPair centre = HALFBAND_CENTRE_TAP * window[HALFBAND_TAPS - 1];
    const ChannelPair low = acc + centre;
    const ChannelPair residual = acc - centre;
    double energy = 0.0;
    for (int c = 0; c < channels; ++c) {
        frame[c] = low[c];
        energy += residual[c] * residual[c];
    }
    return channels == 1 ? 2.0 * energy : energy;
}
