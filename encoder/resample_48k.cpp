#include "encoder/resample_48k.h"

#include <cassert>

#include "encoder/half_sample.h"
#include "encoder/resample_tables.h"

static_assert(RESAMPLE_48K_STAGE1_RING == L48_TAPS);
static_assert(RESAMPLE_48K_STAGE2_RING == I20_TAPS);

void resample_48k_init(Resample48kState& state) {
    for (ChannelPair& v : state.stage1) v = ChannelPair{0.0, 0.0};
    for (ChannelPair& v : state.stage2) v = ChannelPair{0.0, 0.0};
    state.stage1_index = 0;
    state.stage2_index = 0;
    state.phase = 1;
}

int resample_48k_to_32k(Resample48kState& state, int channels, double* frame) {
    assert(channels >= 1 && channels <= MAX_CHANNELS);
    const int w1 = state.stage1_index;
    const ChannelPair input = {frame[0], channels > 1 ? frame[1] : 0.0};
    state.stage1[w1] = input;
    state.stage1[w1 + RESAMPLE_48K_STAGE1_RING] = input;
    const ChannelPair y = symmetric_lowpass_value(L48_HALF_TAPS, L48_CENTRE, &state.stage1[w1 + 1]);
    for (int c = 0; c < channels; ++c) frame[c] = y[c];
    state.stage1_index = w1 + 1 == RESAMPLE_48K_STAGE1_RING ? 0 : w1 + 1;

    const int w2 = state.stage2_index;
    state.stage2[w2] = y;
    state.stage2[w2 + RESAMPLE_48K_STAGE2_RING] = y;
    const int n2 = w2 + 1 == RESAMPLE_48K_STAGE2_RING ? 0 : w2 + 1;
    state.stage2_index = n2;

    // From n2 on, the 20 newest stage-2 values lie oldest first.
    const int q = state.phase;
    state.phase = q + 1;
    if (q == 1) return 0;
    const ChannelPair* window = &state.stage2[n2];
    const ChannelPair out = q == 0 ? window[RESAMPLE_48K_STAGE2_RING - 1 - 9] : half_sample_value(I20_HALF_TAPS, window);
    for (int c = 0; c < channels; ++c) frame[c] = out[c];
    if (q == 2) state.phase = 0;
    return 1;
}
