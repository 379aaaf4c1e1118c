#include "encoder/resample_44k.h"

#include <cassert>

#include "encoder/half_sample.h"
#include "encoder/resample_tables.h"

static_assert(RESAMPLE_44K_STAGE1_RING == L44_TAPS);
static_assert(RESAMPLE_44K_RING_A == I20_TAPS);
static_assert(RESAMPLE_44K_RING_B == I8_TAPS);
static_assert(RESAMPLE_44K_RING_C == I6_TAPS);

namespace {

// Stores a value at `index` and `index + Size` of a twice-stored ring and
// returns the advanced index.
template <int Size>
int store_value(ChannelPair (&ring)[2 * Size], int index, ChannelPair value) {
    ring[index] = value;
    ring[index + Size] = value;
    return index + 1 == Size ? 0 : index + 1;
}

} // namespace

void resample_44k_init(Resample44kState& state) {
    for (ChannelPair& v : state.stage1) v = ChannelPair{0.0, 0.0};
    for (ChannelPair& v : state.ring_a) v = ChannelPair{0.0, 0.0};
    for (ChannelPair& v : state.ring_b) v = ChannelPair{0.0, 0.0};
    for (ChannelPair& v : state.ring_c) v = ChannelPair{0.0, 0.0};
    for (ChannelPair& v : state.pair) v = ChannelPair{0.0, 0.0};
    state.stage1_index = 0;
    state.a_index = 0;
    state.b_index = 0;
    state.c_index = 0;
    state.pair_count = 0;
    state.clock = RESAMPLE_44K_CLOCK_START;
}

int resample_44k_to_32k(Resample44kState& state, int channels, double* frame) {
    assert(channels >= 1 && channels <= MAX_CHANNELS);
    const int w1 = state.stage1_index;
    const ChannelPair input = {frame[0], channels > 1 ? frame[1] : 0.0};
    state.stage1[w1] = input;
    state.stage1[w1 + RESAMPLE_44K_STAGE1_RING] = input;
    const ChannelPair y = symmetric_lowpass_value(L44_HALF_TAPS, L44_CENTRE, &state.stage1[w1 + 1]);
    for (int c = 0; c < channels; ++c) frame[c] = y[c];
    state.stage1_index = w1 + 1 == RESAMPLE_44K_STAGE1_RING ? 0 : w1 + 1;
    state.a_index = store_value<RESAMPLE_44K_RING_A>(state.ring_a, state.a_index, y);

    // In each ring, from its index on, the newest values lie oldest first:
    // window[size - 1 - a] is the value a steps back.
    int ready = 0;
    for (int k = 0; k < 8; ++k) {
        if (k % 4 == 0) {
            const ChannelPair* a = &state.ring_a[state.a_index];
            const ChannelPair v = k == 0 ? a[RESAMPLE_44K_RING_A - 1 - 10] : half_sample_value(I20_HALF_TAPS, a);
            state.b_index = store_value<RESAMPLE_44K_RING_B>(state.ring_b, state.b_index, v);
        }
        if (k % 2 == 0) {
            const ChannelPair* b = &state.ring_b[state.b_index];
            const ChannelPair v = k % 4 == 0 ? b[RESAMPLE_44K_RING_B - 1 - 4] : half_sample_value(I8_HALF_TAPS, b);
            state.c_index = store_value<RESAMPLE_44K_RING_C>(state.ring_c, state.c_index, v);
        }
        state.clock += RESAMPLE_44K_CLOCK_STEP;
        if (state.clock < 0) continue;
        // Only the two sub-steps around an output need the eight-times-rate value.
        const ChannelPair* cw = &state.ring_c[state.c_index];
        state.pair[state.pair_count] = k % 2 == 0 ? cw[RESAMPLE_44K_RING_C - 1 - 3] : half_sample_value(I6_HALF_TAPS, cw);
        if (++state.pair_count < 2) continue;
        const double f = static_cast<double>(state.clock - RESAMPLE_44K_CLOCK_STEP) / RESAMPLE_44K_CLOCK_STEP;
        const ChannelPair out = (1.0 - f) * state.pair[1] + f * state.pair[0];
        for (int c = 0; c < channels; ++c) frame[c] = out[c];
        state.pair_count = 0;
        state.clock -= RESAMPLE_44K_CLOCK_PERIOD;
        ready = 1;
    }
    return ready;
}
