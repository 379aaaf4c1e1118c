#include "encoder/band_lowpass.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>

#include "encoder/band_lowpass_table.h"

static_assert(BAND_LOWPASS_TAPS == BAND_LOWPASS_WINDOW && BAND_LOWPASS_DELAY == BAND_LOWPASS_TAPS / 2);

namespace {

constexpr int LAST = BAND_LOWPASS_TAPS - 1;
constexpr int CAPACITY = BAND_LOWPASS_HISTORY + BAND_LOWPASS_SPAN;
constexpr int GROUP = 4; // frames that share one pass over the taps

// Appends `count` frames (at most BAND_LOWPASS_SPAN) and returns the window
// of the first of them: window[k] is s(100 - k), k - 100 frames from it.
const ChannelPair* append_frames(BandLowpassState& state, int channels, const double* in, int count) {
    assert(count <= BAND_LOWPASS_SPAN);
    if (state.end + count > CAPACITY) {
        std::memmove(state.frames, &state.frames[state.end - BAND_LOWPASS_HISTORY],
                     BAND_LOWPASS_HISTORY * sizeof(ChannelPair));
        std::memmove(&state.shifted[1], state.frames, BAND_LOWPASS_HISTORY * sizeof(ChannelPair));
        state.end = BAND_LOWPASS_HISTORY;
    }
    ChannelPair* to = &state.frames[state.end];
    if (channels == 2) {
        std::memcpy(to, in, static_cast<size_t>(count) * sizeof(ChannelPair));
    } else {
        for (int i = 0; i < count; ++i) to[i] = ChannelPair{in[i], 0.0};
    }
    std::memcpy(&state.shifted[state.end + 1], to, static_cast<size_t>(count) * sizeof(ChannelPair));
    state.end += count;
    return to - LAST;
}

// The whole-number residual energy of one frame from its residual per channel.
double residual_energy(int channels, ChannelPair residual) {
    // Full-scale high-frequency stereo can pass 2^31, hence 64 bits.
    int64_t energy = 0;
    for (int c = 0; c < channels; ++c) {
        energy = static_cast<int64_t>(static_cast<double>(energy) + residual[c] * residual[c]);
    }
    if (channels == 1) energy = static_cast<int64_t>(2.0 * static_cast<double>(energy));
    return static_cast<double>(energy);
}

// The low band of one frame whose window starts at `window`: g(t) meets
// window[t] and its mirror window[100 - t].
ChannelPair low_band(const double* g, const ChannelPair* window) {
    ChannelPair y0 = g[BAND_LOWPASS_DELAY] * window[BAND_LOWPASS_DELAY];
    ChannelPair y1 = {0.0, 0.0}, y2 = {0.0, 0.0}, y3 = {0.0, 0.0};
    int t = 0;
    for (; t + 4 <= BAND_LOWPASS_DELAY; t += 4) {
        y0 += g[t] * (window[t] + window[LAST - t]);
        y1 += g[t + 1] * (window[t + 1] + window[LAST - t - 1]);
        y2 += g[t + 2] * (window[t + 2] + window[LAST - t - 2]);
        y3 += g[t + 3] * (window[t + 3] + window[LAST - t - 3]);
    }
    for (; t < BAND_LOWPASS_DELAY; ++t) y0 += g[t] * (window[t] + window[LAST - t]);
    return (y0 + y1) + (y2 + y3);
}

// The integer part of x >= 0, on vector lanes: below 2^52 adding and
// taking away 2^52 rounds x to a whole number, one too large when it rounded
// up; from 2^52 on x is whole already. The same value as the conversion to
// a 64-bit integer and back.
DSP_INLINE
void whole_part(FourLanes& x) {
    const FourLanes big = {0x1p52, 0x1p52, 0x1p52, 0x1p52};
    const FourLanes rounded = (x + big) - big;
    const FourLanes floor = rounded > x ? rounded - 1.0 : rounded;
    x = x >= big ? x : floor;
}

// The residual energies of four frames (residual_energy of each) to
// energy[0..3], from the residuals of frames 0 and 1 in `a` and of frames 2
// and 3 in `b`.
DSP_INLINE
void group_energy(int channels, const FourLanes& a, const FourLanes& b, double* energy) {
    const FourLanes square_a = a * a;
    const FourLanes square_b = b * b;
    FourLanes sum = __builtin_shufflevector(square_a, square_b, 0, 2, 4, 6); // channel 0 of frames 0..3
    whole_part(sum);
    if (channels == 1) {
        sum = 2.0 * sum;
    } else {
        sum += __builtin_shufflevector(square_a, square_b, 1, 3, 5, 7);
        whole_part(sum);
    }
    store_four(energy, sum);
}

// The low band of four neighbouring frames in one pass: frame j's window
// starts j entries after the first's, so entries t, t + 1 give tap t of
// frames 0 and 1 (lanes 0-1 and 2-3 of the `a` sums) and entries t + 2,
// t + 3 that of frames 2 and 3 (the `b` sums); each lane adds in the order of
// low_band. `even` and `odd` address the entries of the window (entry k at
// even[k] for even k, odd[k] for odd k) in the copy where the two entries
// from k on are one aligned load. The low-band frames go to
// out[j * channels], their energies to energy[j].
DSP_INLINE void low_band_group_lanes(const double* g, const ChannelPair* even, const ChannelPair* odd, int channels,
                                     double* out, double* energy) {
    static_assert(BAND_LOWPASS_DELAY % 2 == 0 && LAST % 2 == 0);
    FourLanes centre_a, centre_b;
    load_four(centre_a, &even[BAND_LOWPASS_DELAY]);
    load_four(centre_b, &even[BAND_LOWPASS_DELAY + 2]);
    FourLanes a0 = g[BAND_LOWPASS_DELAY] * centre_a;
    FourLanes b0 = g[BAND_LOWPASS_DELAY] * centre_b;
    FourLanes a1 = {0.0, 0.0, 0.0, 0.0}, a2 = a1, a3 = a1, b1 = a1, b2 = a1, b3 = a1;
    // One tap of the four frames into the chains `a` and `b`; every entry it
    // reads has the parity of t.
    auto add_tap = [g](const ChannelPair* window, int t, FourLanes& a, FourLanes& b) {
        FourLanes near_a, near_b, far_a, far_b;
        load_four(near_a, &window[t]);
        load_four(near_b, &window[t + 2]);
        load_four(far_a, &window[LAST - t]);
        load_four(far_b, &window[LAST - t + 2]);
        a += g[t] * (near_a + far_a);
        b += g[t] * (near_b + far_b);
    };
    int t = 0;
    for (; t + 4 <= BAND_LOWPASS_DELAY; t += 4) {
        add_tap(even, t, a0, b0);
        add_tap(odd, t + 1, a1, b1);
        add_tap(even, t + 2, a2, b2);
        add_tap(odd, t + 3, a3, b3);
    }
    static_assert(BAND_LOWPASS_DELAY % 4 == 2);
    add_tap(even, t, a0, b0);
    add_tap(odd, t + 1, a0, b0);
    const FourLanes a = (a0 + a1) + (a2 + a3);
    const FourLanes b = (b0 + b1) + (b2 + b3);
    if (channels == 2) {
        store_four(&out[0], a);
        store_four(&out[4], b);
    } else {
        const FourLanes mono = __builtin_shufflevector(a, b, 0, 2, 4, 6);
        store_four(out, mono);
    }
    group_energy(channels, a - centre_a, b - centre_b, energy);
}
DSP_DISPATCH(low_band_group,
             (const double* g, const ChannelPair* even, const ChannelPair* odd, int channels, double* out, double* energy),
             (g, even, odd, channels, out, energy))

void store_low_band(int channels, ChannelPair y, double* out) {
    out[0] = y[0];
    if (channels > 1) out[1] = y[1];
}

} // namespace

void band_lowpass_init(BandLowpassState& state, int band) {
    assert(band >= 0 && band < BAND_LOWPASS_ROWS);
    state.taps = BAND_LOWPASS_HALVES[band].data(); // g_b(0..50), all the filter reads
    for (ChannelPair& frame : state.frames) frame = ChannelPair{0.0, 0.0};
    for (ChannelPair& frame : state.shifted) frame = ChannelPair{0.0, 0.0};
    state.end = BAND_LOWPASS_HISTORY;
}

double band_lowpass_filter_scalar(BandLowpassState& state, int channels, double* frame) {
    assert(channels >= 1 && channels <= MAX_CHANNELS);
    const ChannelPair* window = append_frames(state, channels, frame, 1);
    const ChannelPair y = low_band(state.taps, window);
    store_low_band(channels, y, frame);
    return residual_energy(channels, y - window[BAND_LOWPASS_DELAY]);
}

void band_lowpass_run(BandLowpassState& state, int channels, const double* in, double* out, double* energy,
                      int count) {
    assert(channels >= 1 && channels <= MAX_CHANNELS);
    for (int done = 0; done < count;) {
        const int run = std::min(count - done, BAND_LOWPASS_SPAN);
        const ChannelPair* window = append_frames(state, channels, &in[done * channels], run);
        // The window's entries in the copy where each pair of them from an
        // even or an odd entry on lies aligned.
        const int start = static_cast<int>(window - state.frames);
        const ChannelPair* const aligned = &state.frames[start];
        const ChannelPair* const moved = &state.shifted[start + 1];
        const bool start_even = start % 2 == 0;
        int i = 0;
        for (; i + GROUP <= run; i += GROUP) {
            low_band_group(state.taps, start_even ? &aligned[i] : &moved[i], start_even ? &moved[i] : &aligned[i],
                           channels, &out[(done + i) * channels], &energy[done + i]);
        }
        for (; i < run; ++i) {
            const ChannelPair y = low_band(state.taps, &window[i]);
            store_low_band(channels, y, &out[(done + i) * channels]);
            energy[done + i] = residual_energy(channels, y - window[i + BAND_LOWPASS_DELAY]);
        }
        done += run;
    }
}
