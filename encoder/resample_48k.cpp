#include "encoder/resample_48k.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "encoder/half_sample.h"
#include "encoder/resample_tables.h"

static_assert(RESAMPLE_48K_STAGE1_RING == L48_TAPS);
static_assert(RESAMPLE_48K_STAGE2_RING == I20_TAPS);

namespace {

// Older values each stage reads besides its newest one.
constexpr int STAGE1_HISTORY = RESAMPLE_48K_STAGE1_RING - 1;
constexpr int STAGE2_HISTORY = RESAMPLE_48K_STAGE2_RING - 1;
constexpr int STAGE2_PLAIN = 9; // the plain output, steps before the newest low-pass output

// Makes room for `count` more frames (at most the span): when they do not
// fit, the values each stage still reads move to the start of its buffer.
// The frame stored as number h since then keeps its input at
// stage1[STAGE1_HISTORY + h] and its low-pass output at
// stage2[STAGE2_HISTORY + h].
void make_room(Resample48kState& state, int count) {
    assert(count <= RESAMPLE_48K_SPAN);
    if (state.held + count <= RESAMPLE_48K_SPAN) return;
    const int h = state.held;
    std::memmove(state.stage1, &state.stage1[h], STAGE1_HISTORY * sizeof(ChannelPair));
    std::memmove(state.stage2, &state.stage2[h], STAGE2_HISTORY * sizeof(ChannelPair));
    state.held = 0;
}

void store_frame(int channels, ChannelPair value, double* frame) {
    frame[0] = value[0];
    if (channels > 1) frame[1] = value[1];
}

// The output of a call at phase q (0 or 2) whose newest low-pass output is
// at `newest`: the plain value 9 steps back, or the half-sample value of
// the 20 newest.
ChannelPair phase_output(int q, const ChannelPair* newest) {
    return q == 0 ? newest[-STAGE2_PLAIN] : half_sample_value(I20_HALF_TAPS, newest - STAGE2_HISTORY);
}

// The low-pass outputs of `count` frames stored from number h on (the
// window of frame h starts at stage1[h]).
DSP_INLINE void lowpass_stage_lanes(Resample48kState& state, int h, int count) {
    symmetric_lowpass_run(L48_HALF_TAPS, L48_CENTRE, &state.stage1[h], count, &state.stage2[STAGE2_HISTORY + h]);
}
DSP_DISPATCH(lowpass_stage, (Resample48kState& state, int h, int count), (state, h, count))

} // namespace

void resample_48k_init(Resample48kState& state) {
    for (ChannelPair& v : state.stage1) v = ChannelPair{0.0, 0.0};
    for (ChannelPair& v : state.stage2) v = ChannelPair{0.0, 0.0};
    state.held = 0;
    state.phase = 1;
}

int resample_48k_to_32k_scalar(Resample48kState& state, int channels, double* frame) {
    assert(channels >= 1 && channels <= MAX_CHANNELS);
    make_room(state, 1);
    const int h = state.held;
    ChannelPair* x = &state.stage1[STAGE1_HISTORY + h];
    *x = ChannelPair{frame[0], channels > 1 ? frame[1] : 0.0};
    const ChannelPair y = symmetric_lowpass_value(L48_HALF_TAPS, L48_CENTRE, x - STAGE1_HISTORY);
    store_frame(channels, y, frame);
    ChannelPair* newest = &state.stage2[STAGE2_HISTORY + h];
    *newest = y;
    state.held = h + 1;

    const int q = state.phase;
    state.phase = q + 1;
    if (q == 1) return 0;
    store_frame(channels, phase_output(q, newest), frame);
    if (q == 2) state.phase = 0;
    return 1;
}

int resample_48k_run(Resample48kState& state, int channels, const double* in, int count, double* out) {
    assert(channels >= 1 && channels <= MAX_CHANNELS);
    int made = 0;
    for (int done = 0; done < count;) {
        const int run = std::min(count - done, RESAMPLE_48K_SPAN);
        make_room(state, run);
        const int h = state.held;
        ChannelPair* x = &state.stage1[STAGE1_HISTORY + h];
        const double* frames = &in[done * channels];
        if (channels == 2) {
            std::memcpy(x, frames, static_cast<size_t>(run) * sizeof(ChannelPair));
        } else {
            for (int i = 0; i < run; ++i) x[i] = ChannelPair{frames[i], 0.0};
        }
        lowpass_stage(state, h, run);
        state.held = h + run;
        // Two outputs for every three frames; each completes within the
        // frames read so far, so with `in` and `out` the same array no
        // frame is overwritten before it is read.
        const ChannelPair* newest = &state.stage2[STAGE2_HISTORY + h];
        int q = state.phase;
        for (int i = 0; i < run; ++i) {
            if (q != 1) store_frame(channels, phase_output(q, &newest[i]), &out[(made++) * channels]);
            q = q == 2 ? 0 : q + 1;
        }
        state.phase = q;
        done += run;
    }
    return made;
}
