#include "side_info/highband_synth.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "side_info/dsp_vector.h"

namespace {

// Close to log10(2) / 12: twelve level units to a doubling of amplitude.
// WATCHOUT: this exact value, not the computed quotient (they differ in the
// last bits).
constexpr double LEVEL_TO_EXPONENT = 0.025085832971998418;
constexpr int32_t UNIT_LEVEL = 188;

// Phase of a tone at tone_pos 0: it sits exactly at half the synthesis rate,
// where a zero phase would sample only the zero crossings.
constexpr uint16_t QUARTER_CYCLE = 16384;
constexpr int32_t TOP_RATE = 32768;

constexpr double TWO_PI = 2.0 * std::numbers::pi;

// sin(phase * 2 pi / 65536) for every 16-bit phase, made by the very same
// calls: a lookup gives the values the synthesis would compute.
struct SineTable {
    double value[65536];
    SineTable() {
        for (int p = 0; p < 65536; ++p)
            value[p] = std::sin(static_cast<double>(p) * TWO_PI / 65536.0);
    }
};

const double* sine_table() {
    static const SineTable table;
    return table.value;
}

double level_factor(int32_t level) {
    return std::pow(10.0, static_cast<double>(level - UNIT_LEVEL) * LEVEL_TO_EXPONENT);
}

} // namespace

int32_t band_gain_for_level(int32_t level) {
    if (level == 0) return 0;
    return static_cast<int32_t>(65536.0 * std::min(level_factor(level), 0.999));
}

int32_t tone_amplitude_for_level(int32_t level) {
    return static_cast<int32_t>(8192.0 * level_factor(level));
}

void highband_synth_reset(HighbandSynth& synth) {
    std::memset(&synth, 0, sizeof synth);
}

void highband_synth_start_block(HighbandSynth& synth, const BandParams& params) {
    HighbandSynth& s = synth;
    for (int c = 0; c < MAX_CHANNELS; ++c)
        for (int k = 0; k < TONE_SLOTS; ++k)
            s.amplitude_now[c][k] = to_fixed_16(s.amplitude_target[c][k]);

    const int32_t B = params.block_mode != 0 ? 384 : 576;
    s.block_length = B;
    s.slot_position = 0;
    s.slot = 0;
    const bool transient = params.transient != 0;
    for (int q = 0; q < 4; ++q)
        s.active[q] = !transient || q == params.transient_slot;
    s.speed = transient ? 4 : 1;

    for (int k = 0; k < TONE_SLOTS; ++k) {
        s.rate_now[k] = to_fixed_16(s.rate_target[k]);
        if (params.tone_on[k]) {
            s.rate_target[k] = (128 - params.tone_pos[k]) * 256;
            // A tone that starts does not glide in from the old frequency.
            if (s.amplitude_now[0][k] == 0) s.rate_now[k] = to_fixed_16(s.rate_target[k]);
            if (s.rate_target[k] == TOP_RATE) s.phase[k] = QUARTER_CYCLE;
        }
        s.rate_step[k] = glide_step(to_fixed_16(s.rate_target[k]), s.rate_now[k], B / 2, s.speed);
    }

    for (int c = 0; c < MAX_CHANNELS; ++c) {
        for (int j = 0; j < NOISE_BANDS; ++j) {
            s.gain_now[c][j] = static_cast<uint32_t>(s.gain_target[c][j]) << 16;
            s.gain_target[c][j] = band_gain_for_level(params.band_level[c][j]);
            // Halved, so that both ends fit a signed 32-bit value.
            const auto to =
                static_cast<int32_t>(static_cast<uint32_t>(s.gain_target[c][j]) * 32768u);
            const auto from = static_cast<int32_t>(s.gain_now[c][j] / 2);
            s.gain_step[c][j] = glide_step(to, from, B / 4, s.speed);
        }
    }

    for (int c = 0; c < MAX_CHANNELS; ++c) {
        for (int k = 0; k < TONE_SLOTS; ++k) {
            s.amplitude_target[c][k] =
                params.tone_on[k] ? tone_amplitude_for_level(params.tone_level[c][k]) : 0;
            s.amplitude_step[c][k] = glide_step(to_fixed_16(s.amplitude_target[c][k]),
                                                s.amplitude_now[c][k], B / 2, s.speed);
        }
    }
}

namespace {

constexpr int RUN = HIGHBAND_SYNTH_RUN;

// Per-step values of one run: step i of a glide sits at index i.
struct RunValues {
    double gain[MAX_CHANNELS][NOISE_BANDS][RUN];     // gain_now >> 16
    double amplitude[MAX_CHANNELS][TONE_SLOTS][RUN]; // amplitude_now >> 16
    double wave[TONE_SLOTS][RUN];
    bool band_used[MAX_CHANNELS][NOISE_BANDS];
    bool tone_used[TONE_SLOTS];
};

// Steps until a counter advancing by 2 per step reaches `limit` (at least 1).
inline int steps_until(int32_t position, int32_t limit) {
    const int32_t left = limit - position;
    return left <= 2 ? 1 : (left + 1) / 2;
}

inline void advance(int32_t& position, int32_t limit, int steps, bool& wrapped) {
    position += 2 * steps;
    wrapped = position >= limit;
    if (wrapped) position = 0;
}

// (gain * band) / 65536 is the sum's term: the division by a power of two is
// the same as the multiplication by its inverse, to the last bit.
constexpr double INV_65536 = 1.0 / 65536.0;

// The sums of one channel in step order, each adding its bands and then its
// tones in order. A band or tone that stays silent for the whole run would
// only add zeros (of either sign), which leave a sum as it is: it is skipped.
// The same holds for a zero within a run, so no step needs a test.
void sum_channel_narrow(const RunValues& v, int c, const double* bands, int band_stride,
                        double* high, int from, int n) {
    for (int i = from; i < n; ++i) {
        double h = 0.0;
        for (int j = 0; j < NOISE_BANDS; ++j) {
            if (!v.band_used[c][j]) continue;
            const double band = bands[(NOISE_BANDS - 1 - j) * band_stride + i];
            h += v.gain[c][j][i] * band * INV_65536;
        }
        for (int k = 0; k < TONE_SLOTS; ++k)
            if (v.tone_used[k]) h += v.wave[k][i] * v.amplitude[c][k][i];
        high[MAX_CHANNELS * i + c] = h;
    }
}

#if DSP_HAS_WIDE
// Four steps side by side; the rest as above.
DSP_WIDE void sum_channel_wide(const RunValues& v, int c, const double* bands, int band_stride,
                               double* high, int n) {
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        Double4 h = {};
        for (int j = 0; j < NOISE_BANDS; ++j) {
            if (!v.band_used[c][j]) continue;
            const Double4 band = load4(bands + (NOISE_BANDS - 1 - j) * band_stride + i);
            h += load4(&v.gain[c][j][i]) * band * splat4(INV_65536);
        }
        for (int k = 0; k < TONE_SLOTS; ++k)
            if (v.tone_used[k]) h += load4(&v.wave[k][i]) * load4(&v.amplitude[c][k][i]);
        for (int g = 0; g < 4; ++g)
            high[MAX_CHANNELS * (i + g) + c] = h[g];
    }
    sum_channel_narrow(v, c, bands, band_stride, high, i, n);
}
#endif

} // namespace

int highband_synth_run(HighbandSynth& synth, int channels, const double* bands, int band_stride,
                       double* high, int count) {
    HighbandSynth& s = synth;
    if (count <= 0) return 0;
    // Within one quarter of one block the glides either all advance or all hold.
    const int n = std::min({count, RUN, steps_until(s.slot_position, s.block_length / 4),
                            steps_until(s.block_position, s.block_length)});
    const bool active = s.slot < 4 && s.active[s.slot] != 0;
    const double* sine = sine_table();
    RunValues v;

    for (int k = 0; k < TONE_SLOTS; ++k) {
        bool used = false;
        for (int c = 0; c < channels; ++c) {
            // 32-bit wrapped sums: a crafted level can overflow the amplitude.
            auto now = static_cast<uint32_t>(s.amplitude_now[c][k]);
            const auto step = active ? static_cast<uint32_t>(s.amplitude_step[c][k]) : 0u;
            for (int i = 0; i < n; ++i) {
                const int32_t amplitude = static_cast<int32_t>(now) >> 16;
                used = used || amplitude != 0;
                v.amplitude[c][k][i] = static_cast<double>(amplitude);
                now += step;
            }
            s.amplitude_now[c][k] = static_cast<int32_t>(now);
        }
        v.tone_used[k] = used;

        // The phase moves on before the rate: the first step sounds the old rate.
        auto phase = s.phase[k];
        auto rate = static_cast<uint32_t>(s.rate_now[k]);
        const auto rate_step = active ? static_cast<uint32_t>(s.rate_step[k]) : 0u;
        for (int i = 0; i < n; ++i) {
            phase = static_cast<uint16_t>(phase + (static_cast<int32_t>(rate) >> 16));
            rate += rate_step;
            // Looked up only for a tone that sounds: the table is large.
            if (used) v.wave[k][i] = sine[phase];
        }
        s.phase[k] = phase;
        s.rate_now[k] = static_cast<int32_t>(rate);
    }

    for (int c = 0; c < channels; ++c) {
        for (int j = 0; j < NOISE_BANDS; ++j) {
            uint32_t now = s.gain_now[c][j];
            const auto step = active ? static_cast<uint32_t>(s.gain_step[c][j]) : 0u;
            v.band_used[c][j] = (now >> 16) != 0 || step != 0;
            if (!v.band_used[c][j]) continue;
            for (int i = 0; i < n; ++i) {
                v.gain[c][j][i] = static_cast<double>(now >> 16);
                now += step;
            }
            s.gain_now[c][j] = now;
        }
    }

    for (int c = 0; c < channels; ++c) {
#if DSP_HAS_WIDE
        if (dsp_wide_available()) {
            sum_channel_wide(v, c, bands, band_stride, high, n);
            continue;
        }
#endif
        sum_channel_narrow(v, c, bands, band_stride, high, 0, n);
    }

    bool slot_done = false;
    bool block_done = false;
    advance(s.slot_position, s.block_length / 4, n, slot_done);
    if (slot_done) ++s.slot;
    advance(s.block_position, s.block_length, n, block_done);
    return n;
}

void highband_synth_step(HighbandSynth& synth, int channels, const double* sub, double* high) {
    double out[MAX_CHANNELS];
    highband_synth_run(synth, channels, sub, 1, out, 1);
    for (int c = 0; c < channels; ++c)
        high[c] = out[c];
}
