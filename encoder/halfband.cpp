#include "encoder/halfband.h"

#include <cassert>
#include <cstring>

#include "encoder/halfband_table.h"

void halfband_init(HalfbandState& state) {
    std::memset(state.ring, 0, sizeof state.ring);
    state.write_index = 0;
}

void halfband_push(HalfbandState& state, int channels, const double* frame) {
    assert(channels >= 1 && channels <= MAX_CHANNELS);
    const int w = state.write_index;
    for (int c = 0; c < channels; ++c) {
        state.ring[c][w] = frame[c];
        state.ring[c][w + HALFBAND_RING] = frame[c];
    }
    state.write_index = w + 1 == HALFBAND_RING ? 0 : w + 1;
}

double halfband_filter(HalfbandState& state, int channels, double* frame) {
    halfband_push(state, channels, frame);
    // After the push, ring[w + k] is the sample 167 - k frames before the
    // newest: the non-zero taps meet every second one of the oldest 167.
    const int w = state.write_index;
    double energy = 0.0;
    for (int c = 0; c < channels; ++c) {
        const double* window = &state.ring[c][w];
        double acc = 0.0;
        for (int t = 0; t < HALFBAND_TAPS; ++t) acc += HALFBAND_TAP_VALUES[t] * window[2 * t];
        const double centre = HALFBAND_CENTRE_TAP * window[HALFBAND_TAPS - 1];
        frame[c] = acc + centre;
        const double residual = acc - centre;
        energy += residual * residual;
    }
    return channels == 1 ? 2.0 * energy : energy;
}
