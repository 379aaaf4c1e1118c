#include "encoder/halfband.h"

#include <cassert>

#include "encoder/halfband_table.h"

static_assert(HALFBAND_RING % 2 == 0 && HALFBAND_PARITY_RING == HALFBAND_TAPS);

namespace {

// The low band and the residual energy of one output from the folded sum of
// the outer taps and the centre tap's product.
double split_output(int channels, ChannelPair acc, ChannelPair centre, double* frame) {
    const ChannelPair low = acc + centre;
    const ChannelPair residual = acc - centre;
    double energy = 0.0;
    for (int c = 0; c < channels; ++c) {
        frame[c] = low[c];
        energy += residual[c] * residual[c];
    }
    return channels == 1 ? 2.0 * energy : energy;
}

} // namespace

void halfband_init(HalfbandState& state, bool whole_input) {
    for (auto& half : state.ring)
        for (ChannelPair& frame : half) frame = ChannelPair{0.0, 0.0};
    state.write_index = 0;
    state.whole_input = whole_input;
}

void halfband_push(HalfbandState& state, int channels, const double* frame) {
    assert(channels >= 1 && channels <= MAX_CHANNELS);
    const int w = state.write_index;
    const ChannelPair input = {frame[0], channels > 1 ? frame[1] : 0.0};
    ChannelPair* half = state.ring[w & 1];
    half[w >> 1] = input;
    half[(w >> 1) + HALFBAND_PARITY_RING] = input;
    state.write_index = w + 1 == HALFBAND_RING ? 0 : w + 1;
}

WIDE_LANES
double halfband_filter(HalfbandState& state, int channels, double* frame) {
    halfband_push(state, channels, frame);
    // After the push, frame k of the window (k = 0 the oldest of the 168 kept)
    // sits at position write_index + k. The non-zero taps meet the even k:
    // h(t) at k = 2t, which is taps[t] below, and its mirror h(83 - t) at
    // k = 166 - 2t, taps[83 - t]; the centre tap meets k = 83, in the other half.
    // For 16-bit input every product and partial sum is a whole multiple of
    // 2^-24 below 2^53 of them, so the folded sum in four chains equals the
    // plain one bit for bit.
    const int w = state.write_index;
    const ChannelPair* taps = &state.ring[w & 1][w >> 1];
    const ChannelPair centre_frame = state.ring[1 - (w & 1)][(w >> 1) + 41 + (w & 1)];
    const double* h2 = HALFBAND_PAIRED_TAPS.data();
    constexpr int last = HALFBAND_TAPS - 1;
    const ChannelPair centre = HALFBAND_CENTRE_TAP * centre_frame;
    if (state.whole_input) {
        // Exact sums: eight chains, two taps in each vector, in any order.
        FourLanes acc0 = {0.0, 0.0, 0.0, 0.0}, acc1 = acc0, acc2 = acc0, acc3 = acc0;
        int t = 0;
        for (; t + 8 <= HALFBAND_HALF_TAPS; t += 8) {
            FourLanes tap0, tap1, tap2, tap3, n0, n1, n2, n3, f0, f1, f2, f3;
            load_four(tap0, &h2[2 * t]);
            load_four(tap1, &h2[2 * t + 4]);
            load_four(tap2, &h2[2 * t + 8]);
            load_four(tap3, &h2[2 * t + 12]);
            load_four(n0, &taps[t]);
            load_four(n1, &taps[t + 2]);
            load_four(n2, &taps[t + 4]);
            load_four(n3, &taps[t + 6]);
            load_four_reversed(f0, &taps[last - t - 1]);
            load_four_reversed(f1, &taps[last - t - 3]);
            load_four_reversed(f2, &taps[last - t - 5]);
            load_four_reversed(f3, &taps[last - t - 7]);
            acc0 += tap0 * (n0 + f0);
            acc1 += tap1 * (n1 + f1);
            acc2 += tap2 * (n2 + f2);
            acc3 += tap3 * (n3 + f3);
        }
        for (; t + 2 <= HALFBAND_HALF_TAPS; t += 2) {
            FourLanes h, near, far;
            load_four(h, &h2[2 * t]);
            load_four(near, &taps[t]);
            load_four_reversed(far, &taps[last - t - 1]);
            acc0 += h * (near + far);
        }
        const FourLanes sum = (acc0 + acc1) + (acc2 + acc3);
        static_assert(HALFBAND_HALF_TAPS % 2 == 0);
        return split_output(channels, low_pair(sum) + high_pair(sum), centre, frame);
    }
    // Lanes 0-1 carry chain 0 and lanes 2-3 chain 1 (chains 2 and 3 likewise),
    // each chain adding the taps t of its residue mod 4 in rising order.
    FourLanes acc01 = {0.0, 0.0, 0.0, 0.0};
    FourLanes acc23 = {0.0, 0.0, 0.0, 0.0};
    int t = 0;
    for (; t + 4 <= HALFBAND_HALF_TAPS; t += 4) {
        FourLanes h01, h23, near01, near23, far01, far23;
        load_four(h01, &h2[2 * t]);
        load_four(h23, &h2[2 * t + 4]);
        load_four(near01, &taps[t]);
        load_four(near23, &taps[t + 2]);
        load_four_reversed(far01, &taps[last - t - 1]);
        load_four_reversed(far23, &taps[last - t - 3]);
        acc01 += h01 * (near01 + far01);
        acc23 += h23 * (near23 + far23);
    }
    ChannelPair acc0 = low_pair(acc01);
    const ChannelPair acc1 = high_pair(acc01);
    const ChannelPair acc2 = low_pair(acc23);
    const ChannelPair acc3 = high_pair(acc23);
    for (; t < HALFBAND_HALF_TAPS; ++t) acc0 += h2[2 * t] * (taps[t] + taps[last - t]);
    return split_output(channels, (acc0 + acc1) + (acc2 + acc3), centre, frame);
}
