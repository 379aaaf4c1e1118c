#include "side_info/highband_synth.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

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

inline void add_band(double& sum, uint32_t& gain_now, int32_t gain_step, double band, bool active) {
    const uint32_t gain = gain_now >> 16;
    if (gain != 0) sum += static_cast<double>(gain) * band / 65536.0;
    if (active) gain_now += static_cast<uint32_t>(gain_step);
}

inline void add_tone(double& sum, int32_t& amplitude_now, int32_t amplitude_step, double wave,
                     bool active) {
    const int32_t amplitude = amplitude_now >> 16;
    if (amplitude != 0) sum += wave * static_cast<double>(amplitude);
    if (active) {
        amplitude_now = static_cast<int32_t>(static_cast<uint32_t>(amplitude_now) +
                                             static_cast<uint32_t>(amplitude_step));
    }
}

} // namespace

void highband_synth_step(HighbandSynth& synth, int channels, const double* sub, double* high) {
    HighbandSynth& s = synth;
    const bool active = s.slot < 4 && s.active[s.slot] != 0;
    const double* sine = sine_table();

    for (int k = 0; k < TONE_SLOTS; ++k) {
        s.phase[k] = static_cast<uint16_t>(s.phase[k] + (s.rate_now[k] >> 16));
        if (active) {
            s.rate_now[k] = static_cast<int32_t>(static_cast<uint32_t>(s.rate_now[k]) +
                                                 static_cast<uint32_t>(s.rate_step[k]));
        }
    }

    // The channels' sums run side by side; each adds its bands and then its
    // tones in order. A silent band or tone adds a zero (of either sign),
    // which leaves a sum as it is: it is skipped.
    const bool stereo = channels > 1;
    double h0 = 0.0;
    double h1 = 0.0;
    for (int j = 0; j < NOISE_BANDS; ++j) {
        const double band = sub[NOISE_BANDS - 1 - j];
        add_band(h0, s.gain_now[0][j], s.gain_step[0][j], band, active);
        if (stereo) add_band(h1, s.gain_now[1][j], s.gain_step[1][j], band, active);
    }
    for (int k = 0; k < TONE_SLOTS; ++k) {
        // Looked up only for a tone that sounds: the table is large.
        const bool sounding =
            (s.amplitude_now[0][k] >> 16) != 0 || (stereo && (s.amplitude_now[1][k] >> 16) != 0);
        const double wave = sounding ? sine[s.phase[k]] : 0.0;
        add_tone(h0, s.amplitude_now[0][k], s.amplitude_step[0][k], wave, active);
        if (stereo) add_tone(h1, s.amplitude_now[1][k], s.amplitude_step[1][k], wave, active);
    }
    high[0] = h0;
    if (stereo) high[1] = h1;

    s.block_position += 2;
    if (s.block_position >= s.block_length) s.block_position = 0;
    s.slot_position += 2;
    if (s.slot_position >= s.block_length / 4) {
        s.slot_position = 0;
        ++s.slot;
    }
}
