#include "encoder/resample_48k.h"

#include <cassert>
#include <cstring>

#include "encoder/half_sample.h"
#include "encoder/resample_tables.h"

static_assert(RESAMPLE_48K_STAGE1_RING == L48_TAPS);
static_assert(RESAMPLE_48K_STAGE2_RING == I20_TAPS);

void resample_48k_init(Resample48kState& state) {
    std::memset(state.stage1, 0, sizeof state.stage1);
    std::memset(state.stage2, 0, sizeof state.stage2);
    state.stage1_index = 0;
    state.stage2_index = 0;
    state.phase = 1;
}

int resample_48k_to_32k(Resample48kState& state, int channels, double* frame) {
    assert(channels >= 1 && channels <= MAX_CHANNELS);
    const int w1 = state.stage1_index;
    const int w2 = state.stage2_index;
    for (int c = 0; c < channels; ++c) {
        double* ring1 = state.stage1[c];
        ring1[w1] = frame[c];
        ring1[w1 + RESAMPLE_48K_STAGE1_RING] = frame[c];
        const double y = symmetric_lowpass_value(L48_HALF_TAPS, L48_CENTRE, &ring1[w1 + 1]);
        frame[c] = y;
        state.stage2[c][w2] = y;
        state.stage2[c][w2 + RESAMPLE_48K_STAGE2_RING] = y;
    }
    state.stage1_index = w1 + 1 == RESAMPLE_48K_STAGE1_RING ? 0 : w1 + 1;
    const int n2 = w2 + 1 == RESAMPLE_48K_STAGE2_RING ? 0 : w2 + 1;
    state.stage2_index = n2;

    // From n2 on, the 20 newest stage-2 values lie oldest first.
    const int q = state.phase;
    state.phase = q + 1;
    if (q == 1) return 0;
    for (int c = 0; c < channels; ++c) {
        const double* window = &state.stage2[c][n2];
        frame[c] = q == 0 ? window[RESAMPLE_48K_STAGE2_RING - 1 - 9] : half_sample_value(I20_HALF_TAPS, window);
    }
    if (q == 2) state.phase = 0;
    return 1;
}
