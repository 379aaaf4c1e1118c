#include "encoder/halfband.h"

#include <cassert>

#include "encoder/halfband_table.h"

static_assert(HALFBAND_RING % 2 == 0 && HALFBAND_RING >= HALFBAND_WINDOW + 2);
static_assert(HALFBAND_WINDOW == 2 * HALFBAND_TAPS && HALFBAND_DELAY == HALFBAND_TAPS);

namespace {

constexpr int HALF_RING = HALFBAND_RING / 2;
constexpr int LAST = HALFBAND_TAPS - 1;

// Where the taps of an output whose window starts at ring position `start`
// read: entry j of the returned run is window frame 2j, and the centre tap's
// frame (window frame 83) is entry 0 of the second pointer. Entry j of half h
// holds position (2j + h) mod HALFBAND_RING, so any start below the ring
// size gives two runs that stay inside the arrays, also for start + 2.
struct WindowView {
    const ChannelPair* taps;
    const ChannelPair* centre;
};

WindowView window_at(const HalfbandState& state, int start) {
    const int centre = start + HALFBAND_TAPS - 1;
    return {&state.ring[start & 1][start >> 1], &state.ring[centre & 1][centre >> 1]};
}

// The ring position where the window of the frame just stored starts.
int window_start(const HalfbandState& state) {
    const int start = state.write_index - HALFBAND_WINDOW;
    return start < 0 ? start + HALFBAND_RING : start;
}

// The low band and the residual energy of one output from the folded sum of
// the outer taps and the centre tap's frame.
double split_output(int channels, ChannelPair acc, ChannelPair centre_frame, double* out) {
    const ChannelPair centre = HALFBAND_CENTRE_TAP * centre_frame;
    const ChannelPair low = acc + centre;
    const ChannelPair residual = acc - centre;
    double energy = 0.0;
    for (int c = 0; c < channels; ++c) {
        out[c] = low[c];
        energy += residual[c] * residual[c];
    }
    return channels == 1 ? 2.0 * energy : energy;
}

// h(t) meets window frame 2t and its mirror h(83 - t) frame 166 - 2t. For
// 16-bit input every product and partial sum is a whole multiple of 2^-24
// below 2^53 of them, so the folded sum in four chains equals the plain one
// bit for bit.
ChannelPair outer_sum(const ChannelPair* taps) {
    const double* h = HALFBAND_TAP_VALUES.data();
    ChannelPair acc0 = {0.0, 0.0}, acc1 = {0.0, 0.0}, acc2 = {0.0, 0.0}, acc3 = {0.0, 0.0};
    int t = 0;
    for (; t + 4 <= HALFBAND_HALF_TAPS; t += 4) {
        acc0 += h[t] * (taps[t] + taps[LAST - t]);
        acc1 += h[t + 1] * (taps[t + 1] + taps[LAST - t - 1]);
        acc2 += h[t + 2] * (taps[t + 2] + taps[LAST - t - 2]);
        acc3 += h[t + 3] * (taps[t + 3] + taps[LAST - t - 3]);
    }
    for (; t < HALFBAND_HALF_TAPS; ++t) acc0 += h[t] * (taps[t] + taps[LAST - t]);
    return (acc0 + acc1) + (acc2 + acc3);
}

// outer_sum of two outputs two frames apart in one pass: the second one's
// taps start one entry later, so entries t and t + 1 give tap t of both,
// lanes 0-1 the first output and lanes 2-3 the second, each lane in the
// order of outer_sum.
WIDE_LANES
void outer_sum_pair(const ChannelPair* taps, ChannelPair& first, ChannelPair& second) {
    const double* h = HALFBAND_TAP_VALUES.data();
    FourLanes acc0 = {0.0, 0.0, 0.0, 0.0}, acc1 = acc0, acc2 = acc0, acc3 = acc0;
    int t = 0;
    for (; t + 4 <= HALFBAND_HALF_TAPS; t += 4) {
        FourLanes n0, n1, n2, n3, f0, f1, f2, f3;
        load_four(n0, &taps[t]);
        load_four(n1, &taps[t + 1]);
        load_four(n2, &taps[t + 2]);
        load_four(n3, &taps[t + 3]);
        load_four(f0, &taps[LAST - t]);
        load_four(f1, &taps[LAST - t - 1]);
        load_four(f2, &taps[LAST - t - 2]);
        load_four(f3, &taps[LAST - t - 3]);
        acc0 += h[t] * (n0 + f0);
        acc1 += h[t + 1] * (n1 + f1);
        acc2 += h[t + 2] * (n2 + f2);
        acc3 += h[t + 3] * (n3 + f3);
    }
    for (; t < HALFBAND_HALF_TAPS; ++t) {
        FourLanes n0, f0;
        load_four(n0, &taps[t]);
        load_four(f0, &taps[LAST - t]);
        acc0 += h[t] * (n0 + f0);
    }
    const FourLanes acc = (acc0 + acc1) + (acc2 + acc3);
    first = low_pair(acc);
    second = high_pair(acc);
}

} // namespace

void halfband_init(HalfbandState& state) {
    for (auto& half : state.ring)
        for (ChannelPair& frame : half) frame = ChannelPair{0.0, 0.0};
    state.write_index = 0;
}

void halfband_push(HalfbandState& state, int channels, const double* frame) {
    assert(channels >= 1 && channels <= MAX_CHANNELS);
    const int w = state.write_index;
    const ChannelPair input = {frame[0], channels > 1 ? frame[1] : 0.0};
    ChannelPair* half = state.ring[w & 1];
    half[w >> 1] = input;
    half[(w >> 1) + HALF_RING] = input;
    state.write_index = w + 1 == HALFBAND_RING ? 0 : w + 1;
}

double halfband_filter(HalfbandState& state, int channels, double* frame) {
    halfband_push(state, channels, frame);
    const WindowView view = window_at(state, window_start(state));
    return split_output(channels, outer_sum(view.taps), view.centre[0], frame);
}

int halfband_run(HalfbandState& state, int channels, const double* in, int count, bool first_filtered,
                 double* out, double* energy) {
    assert(channels >= 1 && channels <= MAX_CHANNELS);
    int outputs = 0;
    int i = 0;
    if (!first_filtered && count > 0) halfband_push(state, channels, &in[channels * i++]);
    // From here frame i is a filtered one: with the pushed frame and the next
    // filtered one after it, two outputs share a pass.
    for (; i + 2 < count; i += 4) {
        halfband_push(state, channels, &in[channels * i]);
        const int start = window_start(state);
        halfband_push(state, channels, &in[channels * (i + 1)]);
        halfband_push(state, channels, &in[channels * (i + 2)]);
        const WindowView view = window_at(state, start);
        ChannelPair first, second;
        outer_sum_pair(view.taps, first, second);
        energy[outputs] = split_output(channels, first, view.centre[0], &out[channels * outputs]);
        energy[outputs + 1] = split_output(channels, second, view.centre[1], &out[channels * (outputs + 1)]);
        outputs += 2;
        if (i + 3 < count) halfband_push(state, channels, &in[channels * (i + 3)]);
    }
    if (i < count) {
        for (int c = 0; c < channels; ++c) out[channels * outputs + c] = in[channels * i + c];
        energy[outputs] = halfband_filter(state, channels, &out[channels * outputs]);
        ++outputs;
        if (i + 1 < count) halfband_push(state, channels, &in[channels * (i + 1)]);
    }
    return outputs;
}
