#include "side_info/interpolator.h"

#include <cassert>
#include <cstring>

#include "side_info/decoder_tables.h"
#include "side_info/dsp_vector.h"

namespace {

int reset(InterpolatorState& state) {
    std::memset(state.ring, 0, sizeof state.ring);
    state.index = 0;
    return INTERPOLATOR_LENGTH;
}

inline double clip_output(double y) {
    if (y >= 32767.0) return 32767.0;
    if (y <= -32767.0) return -32768.0;
    return y;
}

void interpolate(InterpolatorState& state, int channels, double* values, int phase, bool mirror) {
    assert(channels >= 1 && channels <= INTERPOLATOR_CHANNELS);
    constexpr int N = INTERPOLATOR_LENGTH;
    if (phase == 0) {
        const int i = state.index;
        for (int c = 0; c < channels; ++c) {
            state.ring[i][c] = values[c];
            state.ring[i + N][c] = values[c];
        }
        state.index = i + 1 == N ? 0 : i + 1;
        // Oldest first: h[0] meets x[n - 67], h[67] the sample just taken.
        // Both channels run side by side; each lane sums in tap order.
        const double* run = state.ring[state.index];
        Double2 sum = {0.0, 0.0};
        for (int t = 0; t < N; ++t) {
            sum += INTERPOLATOR_KERNEL[t] * load2(run + 2 * t);
        }
        for (int c = 0; c < channels; ++c) {
            values[c] = clip_output(mirror ? -sum[c] : sum[c]);
        }
    } else {
        // x[n - 33]: 67 - 33 places after the oldest sample.
        const double* delayed = state.ring[state.index + N - 1 - 33];
        for (int c = 0; c < channels; ++c) values[c] = delayed[c];
    }
}

} // namespace

int lowband_interpolator_reset(InterpolatorState& state) { return reset(state); }
int highband_interpolator_reset(InterpolatorState& state) { return reset(state); }

void lowband_interpolate(InterpolatorState& state, int channels, double* values, int phase) {
    interpolate(state, channels, values, phase, false);
}

void highband_interpolate(InterpolatorState& state, int channels, double* values, int phase) {
    interpolate(state, channels, values, phase, true);
}
