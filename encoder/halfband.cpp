#include "encoder/halfband.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "encoder/halfband_table.h"

static_assert(HALFBAND_WINDOW == 2 * HALFBAND_TAPS && HALFBAND_DELAY == HALFBAND_TAPS);
static_assert(HALFBAND_HISTORY * 2 >= HALFBAND_WINDOW);

namespace {

constexpr int LAST = HALFBAND_TAPS - 1;
constexpr int CAPACITY = HALFBAND_HISTORY + HALFBAND_SPAN; // entries of each half
constexpr int GROUP = 4; // outputs that share one pass over the taps
constexpr int MOST_FRAMES = 2 * HALFBAND_SPAN; // frames one store may add

// Makes room for `frames` more frames, moving the newest HALFBAND_HISTORY
// entries of both halves to the start when the buffers would overflow. The
// count stays even, so every frame keeps its half.
void make_room(HalfbandState& state, int frames) {
    assert(frames <= MOST_FRAMES);
    if (state.count + frames <= 2 * CAPACITY) return;
    const int dropped = state.count / 2 - HALFBAND_HISTORY;
    for (int p = 0; p < 2; ++p) {
        // After an odd count the even half holds one entry more.
        const int entries = (state.count + 1 - p) / 2;
        std::memmove(state.half[p], &state.half[p][dropped], static_cast<size_t>(entries - dropped) * sizeof(ChannelPair));
    }
    state.count -= 2 * dropped;
}

void store(HalfbandState& state, int channels, const double* frame) {
    const int r = state.count;
    state.half[r % 2][r / 2] = ChannelPair{frame[0], channels > 1 ? frame[1] : 0.0};
    state.count = r + 1;
}

// Where the output of the frame stored as number r reads: entry t of `taps`
// is window frame 2t (the frame r - 167 + 2t), `centre` the frame r - 84.
struct WindowView {
    const ChannelPair* taps;
    const ChannelPair* centre;
};

WindowView window_of(const HalfbandState& state, int r) {
    const int first = r - (HALFBAND_WINDOW - 1);
    const int centre = r - HALFBAND_DELAY;
    return {&state.half[first % 2][first / 2], &state.half[centre % 2][centre / 2]};
}

// h(t) meets window frame 2t and its mirror h(83 - t) frame 166 - 2t. For
// 16-bit input every product and partial sum is a whole multiple of 2^-24
// below 2^53 of them, so the folded sum in four chains equals the plain one
// bit for bit.
ChannelPair outer_sum(const ChannelPair* taps) {
    const double* h = HALFBAND_HALF_VALUES.data();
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

// split_output of four outputs, from the sums of outputs 0 and 1 in `a` and
// of outputs 2 and 3 in `b` and their centre frames: the low-band frames go
// to out[j * channels], the energies to energy[0..3].
DSP_INLINE
void split_group(int channels, const FourLanes& a, const FourLanes& b, const ChannelPair* centre_frames,
                 double* out, double* energy) {
    FourLanes frames_a, frames_b;
    load_four(frames_a, &centre_frames[0]);
    load_four(frames_b, &centre_frames[2]);
    const FourLanes centre_a = HALFBAND_CENTRE_TAP * frames_a;
    const FourLanes centre_b = HALFBAND_CENTRE_TAP * frames_b;
    const FourLanes low_a = a + centre_a, low_b = b + centre_b;
    const FourLanes residual_a = a - centre_a, residual_b = b - centre_b;
    const FourLanes square_a = residual_a * residual_a, square_b = residual_b * residual_b;
    // Each energy starts from 0.0, as in split_output.
    const FourLanes zero = {0.0, 0.0, 0.0, 0.0};
    FourLanes sum = zero + __builtin_shufflevector(square_a, square_b, 0, 2, 4, 6); // channel 0 of outputs 0..3
    if (channels == 2) {
        store_four(&out[0], low_a);
        store_four(&out[4], low_b);
        sum += __builtin_shufflevector(square_a, square_b, 1, 3, 5, 7);
    } else {
        store_four(out, __builtin_shufflevector(low_a, low_b, 0, 2, 4, 6));
        sum = 2.0 * sum;
    }
    store_four(energy, sum);
}

// outer_sum and split_output of four outputs two frames apart in one pass:
// output j's taps start j entries after the first's, so entries t, t + 1
// give tap t of outputs 0 and 1 (lanes 0-1 and 2-3 of the `a` sums) and
// entries t + 2, t + 3 that of outputs 2 and 3 (the `b` sums); each lane
// adds in the order of outer_sum. Their centre frames are neighbours too.
DSP_INLINE void filter_group_lanes(const WindowView& view, int channels, double* out, double* energy) {
    const double* h = HALFBAND_HALF_VALUES.data();
    const ChannelPair* taps = view.taps;
    FourLanes a0 = {0.0, 0.0, 0.0, 0.0}, a1 = a0, a2 = a0, a3 = a0, b0 = a0, b1 = a0, b2 = a0, b3 = a0;
    // One tap of the four outputs into the chains `a` and `b`.
    auto add_tap = [taps, h](int t, FourLanes& a, FourLanes& b) {
        FourLanes near_a, near_b, far_a, far_b;
        load_four(near_a, &taps[t]);
        load_four(near_b, &taps[t + 2]);
        load_four(far_a, &taps[LAST - t]);
        load_four(far_b, &taps[LAST - t + 2]);
        a += h[t] * (near_a + far_a);
        b += h[t] * (near_b + far_b);
    };
    int t = 0;
    for (; t + 4 <= HALFBAND_HALF_TAPS; t += 4) {
        add_tap(t, a0, b0);
        add_tap(t + 1, a1, b1);
        add_tap(t + 2, a2, b2);
        add_tap(t + 3, a3, b3);
    }
    for (; t < HALFBAND_HALF_TAPS; ++t) add_tap(t, a0, b0);
    split_group(channels, (a0 + a1) + (a2 + a3), (b0 + b1) + (b2 + b3), view.centre, out, energy);
}
DSP_DISPATCH(filter_group, (const WindowView& view, int channels, double* out, double* energy),
             (view, channels, out, energy))

} // namespace

void halfband_init(HalfbandState& state) {
    for (auto& half : state.half)
        for (ChannelPair& frame : half) frame = ChannelPair{0.0, 0.0};
    state.count = 2 * HALFBAND_HISTORY;
}

void halfband_push_scalar(HalfbandState& state, int channels, const double* frame) {
    assert(channels >= 1 && channels <= MAX_CHANNELS);
    make_room(state, 1);
    store(state, channels, frame);
}

double halfband_filter_scalar(HalfbandState& state, int channels, double* frame) {
    halfband_push_scalar(state, channels, frame);
    const WindowView view = window_of(state, state.count - 1);
    return split_output(channels, outer_sum(view.taps), view.centre[0], frame);
}

int halfband_run(HalfbandState& state, int channels, const double* in, int count, bool first_filtered,
                 double* out, double* energy) {
    assert(channels >= 1 && channels <= MAX_CHANNELS);
    int outputs = 0;
    for (int done = 0; done < count;) {
        const int run = std::min(count - done, MOST_FRAMES);
        make_room(state, run);
        const int first = state.count; // number of the run's first frame
        for (int i = 0; i < run; ++i) store(state, channels, &in[(done + i) * channels]);
        // The filtered frames of the run: every second one from `from` on.
        const bool from_first = first_filtered == (done % 2 == 0);
        int i = from_first ? 0 : 1;
        for (; i + 2 * (GROUP - 1) < run; i += 2 * GROUP) {
            filter_group(window_of(state, first + i), channels, &out[outputs * channels], &energy[outputs]);
            outputs += GROUP;
        }
        for (; i < run; i += 2) {
            const WindowView view = window_of(state, first + i);
            energy[outputs] = split_output(channels, outer_sum(view.taps), view.centre[0], &out[outputs * channels]);
            ++outputs;
        }
        done += run;
    }
    return outputs;
}
