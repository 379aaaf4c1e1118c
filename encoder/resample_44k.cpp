#include "encoder/resample_44k.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "encoder/half_sample.h"
#include "encoder/resample_tables.h"

static_assert(RESAMPLE_44K_STAGE1_RING == L44_TAPS);
static_assert(RESAMPLE_44K_RING_A == I20_TAPS);
static_assert(RESAMPLE_44K_RING_B == I8_TAPS);
static_assert(RESAMPLE_44K_RING_C == I6_TAPS);

namespace {

// Older values each stage reads besides its newest one.
constexpr int INPUT_HISTORY = RESAMPLE_44K_STAGE1_RING - 1;
constexpr int A_HISTORY = RESAMPLE_44K_RING_A - 1;
constexpr int B_HISTORY = RESAMPLE_44K_RING_B - 1;
constexpr int C_HISTORY = RESAMPLE_44K_RING_C - 1;
constexpr int SUB_STEPS = 8; // eight-times-rate values per input frame
// Steps before the newest value of the value that the next stage takes as
// it is (the half-sample value lies half a step nearer).
constexpr int A_PLAIN = RESAMPLE_44K_RING_A / 2;
constexpr int B_PLAIN = RESAMPLE_44K_RING_B / 2;
constexpr int C_PLAIN = RESAMPLE_44K_RING_C / 2;

// Makes room for `count` more frames (at most the span): when they do not
// fit, the values each stage still reads move to the start of its buffer.
// The frame stored as number h since then keeps its input at
// input[INPUT_HISTORY + h], its low-pass output at ring_a[A_HISTORY + h],
// its two ring B values from ring_b[B_HISTORY + 2h] on and its four ring C
// values from ring_c[C_HISTORY + 4h] on.
void make_room(Resample44kState& state, int count) {
    assert(count <= RESAMPLE_44K_SPAN);
    if (state.held + count <= RESAMPLE_44K_SPAN) return;
    const int h = state.held;
    std::memmove(state.input, &state.input[h], INPUT_HISTORY * sizeof(ChannelPair));
    std::memmove(state.ring_a, &state.ring_a[h], A_HISTORY * sizeof(ChannelPair));
    std::memmove(state.ring_b, &state.ring_b[2 * h], B_HISTORY * sizeof(ChannelPair));
    std::memmove(state.ring_c, &state.ring_c[4 * h], C_HISTORY * sizeof(ChannelPair));
    state.held = 0;
}

// The eight-times-rate value of sub-step j, counted from the first sub-step
// of frame 0 since the last move: ring C's newest value then is number
// j / 2; for even j the value C_PLAIN steps before it, for odd j the
// half-sample value of the six newest.
ChannelPair eight_times_value(const Resample44kState& state, int j) {
    const ChannelPair* newest = &state.ring_c[C_HISTORY + j / 2];
    return j % 2 == 0 ? newest[-C_PLAIN] : half_sample_value(I6_HALF_TAPS, newest - C_HISTORY);
}

// The output frame from the eight-times-rate values of sub-steps j and
// j + 1: (1 - f) times the second plus f times the first. The odd one of
// the two is the half-sample value, the even one the plain value; both are
// computed and put in their places without a branch.
ChannelPair output_frame(const Resample44kState& state, int j, double f) {
    const ChannelPair* c = &state.ring_c[C_HISTORY];
    const ChannelPair interpolated = half_sample_value(I6_HALF_TAPS, &c[j / 2 - C_HISTORY]);
    const ChannelPair plain = c[(j + 1) / 2 - C_PLAIN];
    const bool first_odd = j % 2 != 0;
    const ChannelPair first = first_odd ? interpolated : plain;
    const ChannelPair second = first_odd ? plain : interpolated;
    return (1.0 - f) * second + f * first;
}

void store_frame(int channels, ChannelPair value, double* frame) {
    frame[0] = value[0];
    if (channels > 1) frame[1] = value[1];
}

// The low-pass, ring B and ring C values of `count` frames stored from
// number h on (the low-pass window of frame h starts at input[h]).
DSP_INLINE void filter_stages_lanes(Resample44kState& state, int h, int count) {
    symmetric_lowpass_run(L44_HALF_TAPS, L44_CENTRE, &state.input[h], count, &state.ring_a[A_HISTORY + h]);
    double_rate_run(I20_HALF_TAPS, &state.ring_a[A_HISTORY + h], count, &state.ring_b[B_HISTORY + 2 * h]);
    double_rate_run(I8_HALF_TAPS, &state.ring_b[B_HISTORY + 2 * h], 2 * count, &state.ring_c[C_HISTORY + 4 * h]);
}
DSP_DISPATCH(filter_stages, (Resample44kState& state, int h, int count), (state, h, count))

// Runs the output clock over sub-steps from..to - 1 (ring C holds their
// values) and writes the output frames they complete to out[m * channels];
// returns how many. The accumulator ends as the sub-steps one by one would
// leave it, and an output whose first value falls on the last sub-step
// keeps that value in the pair.
int run_clock(Resample44kState& state, int channels, int from, int to, double* out) {
    int32_t clock = state.clock;
    int made = 0;
    int j = from;
    if (state.pair_count == 1) {
        // The clock is 0 or more: the first sub-step gives the second value.
        clock += RESAMPLE_44K_CLOCK_STEP;
        const double f = static_cast<double>(clock - RESAMPLE_44K_CLOCK_STEP) / RESAMPLE_44K_CLOCK_STEP;
        const ChannelPair second = eight_times_value(state, j);
        store_frame(channels, (1.0 - f) * second + f * state.pair_first, out);
        clock -= RESAMPLE_44K_CLOCK_PERIOD;
        state.pair_count = 0;
        ++j;
        made = 1;
    }
    for (;;) {
        // The clock is negative: the sub-step that takes it to 0 or more
        // gives an output's first value, the next one its second.
        const int steps = (RESAMPLE_44K_CLOCK_STEP - 1 - clock) / RESAMPLE_44K_CLOCK_STEP;
        const int first = j + steps - 1;
        if (first + 1 >= to) {
            if (first + 1 == to) {
                state.pair_first = eight_times_value(state, first);
                state.pair_count = 1;
                clock += steps * RESAMPLE_44K_CLOCK_STEP;
            } else {
                clock += (to - j) * RESAMPLE_44K_CLOCK_STEP;
            }
            break;
        }
        const int32_t second_clock = clock + (steps + 1) * RESAMPLE_44K_CLOCK_STEP;
        const double f = static_cast<double>(second_clock - RESAMPLE_44K_CLOCK_STEP) / RESAMPLE_44K_CLOCK_STEP;
        store_frame(channels, output_frame(state, first, f), &out[made * channels]);
        clock = second_clock - RESAMPLE_44K_CLOCK_PERIOD;
        j = first + 2;
        ++made;
    }
    state.clock = clock;
    return made;
}

} // namespace

void resample_44k_init(Resample44kState& state) {
    for (ChannelPair& v : state.input) v = ChannelPair{0.0, 0.0};
    for (ChannelPair& v : state.ring_a) v = ChannelPair{0.0, 0.0};
    for (ChannelPair& v : state.ring_b) v = ChannelPair{0.0, 0.0};
    for (ChannelPair& v : state.ring_c) v = ChannelPair{0.0, 0.0};
    state.pair_first = ChannelPair{0.0, 0.0};
    state.held = 0;
    state.pair_count = 0;
    state.clock = RESAMPLE_44K_CLOCK_START;
}

int resample_44k_to_32k_scalar(Resample44kState& state, int channels, double* frame) {
    assert(channels >= 1 && channels <= MAX_CHANNELS);
    make_room(state, 1);
    const int h = state.held;
    ChannelPair* x = &state.input[INPUT_HISTORY + h];
    *x = ChannelPair{frame[0], channels > 1 ? frame[1] : 0.0};
    const ChannelPair y = symmetric_lowpass_value(L44_HALF_TAPS, L44_CENTRE, x - INPUT_HISTORY);
    store_frame(channels, y, frame);
    ChannelPair* a = &state.ring_a[A_HISTORY + h];
    *a = y;
    // Ring B takes the plain value, then the half-sample value of ring A;
    // after each, ring C takes ring B's plain value, then its half-sample
    // value.
    ChannelPair* b = &state.ring_b[B_HISTORY + 2 * h];
    b[0] = a[-A_PLAIN];
    b[1] = half_sample_value(I20_HALF_TAPS, a - A_HISTORY);
    ChannelPair* c = &state.ring_c[C_HISTORY + 4 * h];
    for (int r = 0; r < 2; ++r) {
        c[2 * r] = b[r - B_PLAIN];
        c[2 * r + 1] = half_sample_value(I8_HALF_TAPS, &b[r - B_HISTORY]);
    }
    state.held = h + 1;

    int ready = 0;
    for (int k = 0; k < SUB_STEPS; ++k) {
        state.clock += RESAMPLE_44K_CLOCK_STEP;
        if (state.clock < 0) continue;
        // Only the two sub-steps around an output need the eight-times-rate value.
        const ChannelPair v = eight_times_value(state, SUB_STEPS * h + k);
        if (state.pair_count == 0) {
            state.pair_first = v;
            state.pair_count = 1;
            continue;
        }
        const double f = static_cast<double>(state.clock - RESAMPLE_44K_CLOCK_STEP) / RESAMPLE_44K_CLOCK_STEP;
        store_frame(channels, (1.0 - f) * v + f * state.pair_first, frame);
        state.pair_count = 0;
        state.clock -= RESAMPLE_44K_CLOCK_PERIOD;
        ready = 1;
    }
    return ready;
}

int resample_44k_run(Resample44kState& state, int channels, const double* in, int count, double* out) {
    assert(channels >= 1 && channels <= MAX_CHANNELS);
    int made = 0;
    for (int done = 0; done < count;) {
        const int run = std::min(count - done, RESAMPLE_44K_SPAN);
        make_room(state, run);
        const int h = state.held;
        ChannelPair* x = &state.input[INPUT_HISTORY + h];
        const double* frames = &in[done * channels];
        if (channels == 2) {
            std::memcpy(x, frames, static_cast<size_t>(run) * sizeof(ChannelPair));
        } else {
            for (int i = 0; i < run; ++i) x[i] = ChannelPair{frames[i], 0.0};
        }
        filter_stages(state, h, run);
        state.held = h + run;
        // Every output completes within the frames read so far, so with `in`
        // and `out` the same array no frame is overwritten before it is read.
        made += run_clock(state, channels, SUB_STEPS * h, SUB_STEPS * (h + run), &out[made * channels]);
        done += run;
    }
    return made;
}
