#include "encoder/resample_44k.h"

#include <cassert>
#include <cstring>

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
int store_value(double (&ring)[2 * Size], int index, double value) {
    ring[index] = value;
    ring[index + Size] = value;
    return index + 1 == Size ? 0 : index + 1;
}

} // namespace

void resample_44k_init(Resample44kState& state) {
    std::memset(state.stage1, 0, sizeof state.stage1);
    std::memset(state.ring_a, 0, sizeof state.ring_a);
    std::memset(state.ring_b, 0, sizeof state.ring_b);
    std::memset(state.ring_c, 0, sizeof state.ring_c);
    std::memset(state.pair, 0, sizeof state.pair);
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
    int next_a = state.a_index;
    for (int c = 0; c < channels; ++c) {
        double* ring1 = state.stage1[c];
        ring1[w1] = frame[c];
        ring1[w1 + RESAMPLE_44K_STAGE1_RING] = frame[c];
        const double y = symmetric_lowpass_value(L44_HALF_TAPS, L44_CENTRE, &ring1[w1 + 1]);
        frame[c] = y;
        next_a = store_value<RESAMPLE_44K_RING_A>(state.ring_a[c], state.a_index, y);
    }
    state.stage1_index = w1 + 1 == RESAMPLE_44K_STAGE1_RING ? 0 : w1 + 1;
    state.a_index = next_a;

    // In each ring, from its index on, the newest values lie oldest first:
    // window[size - 1 - a] is the value a steps back.
    int ready = 0;
    for (int k = 0; k < 8; ++k) {
        if (k % 4 == 0) {
            int next_b = state.b_index;
            for (int c = 0; c < channels; ++c) {
                const double* a = &state.ring_a[c][state.a_index];
                const double v = k == 0 ? a[RESAMPLE_44K_RING_A - 1 - 10] : half_sample_value(I20_HALF_TAPS, a);
                next_b = store_value<RESAMPLE_44K_RING_B>(state.ring_b[c], state.b_index, v);
            }
            state.b_index = next_b;
        }
        if (k % 2 == 0) {
            int next_c = state.c_index;
            for (int c = 0; c < channels; ++c) {
                const double* b = &state.ring_b[c][state.b_index];
                const double v = k % 4 == 0 ? b[RESAMPLE_44K_RING_B - 1 - 4] : half_sample_value(I8_HALF_TAPS, b);
                next_c = store_value<RESAMPLE_44K_RING_C>(state.ring_c[c], state.c_index, v);
            }
            state.c_index = next_c;
        }
        state.clock += RESAMPLE_44K_CLOCK_STEP;
        if (state.clock < 0) continue;
        for (int ch = 0; ch < channels; ++ch) {
            const double* cw = &state.ring_c[ch][state.c_index];
            state.pair[ch][state.pair_count] =
                k % 2 == 0 ? cw[RESAMPLE_44K_RING_C - 1 - 3] : half_sample_value(I6_HALF_TAPS, cw);
        }
        if (++state.pair_count < 2) continue;
        const double f = static_cast<double>(state.clock - RESAMPLE_44K_CLOCK_STEP) / RESAMPLE_44K_CLOCK_STEP;
        for (int ch = 0; ch < channels; ++ch) frame[ch] = (1.0 - f) * state.pair[ch][1] + f * state.pair[ch][0];
        state.pair_count = 0;
        state.clock -= RESAMPLE_44K_CLOCK_PERIOD;
        ready = 1;
    }
    return ready;
}
