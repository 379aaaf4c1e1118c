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

// One run's glides, each as its value at the run's first step and its
// increment per step (0 when the quarter holds them), and the tones' waves.
struct RunValues {
    uint32_t gain_now[NOISE_BANDS];
    uint32_t gain_step[NOISE_BANDS];
    uint32_t amplitude_now[TONE_SLOTS];
    uint32_t amplitude_step[TONE_SLOTS];
    bool band_used[NOISE_BANDS];
    bool tone_used[TONE_SLOTS];
    const double (*wave)[RUN]; // shared by the channels
};

// Steps until a counter advancing by 2 per step reaches `limit` (at least 1).
inline int steps_until(int32_t position, int32_t limit) {
    const int32_t left = limit - position;
    return left <= 2 ? 1 : (left + 1) / 2;
}

inline bool advance(int32_t& position, int32_t limit, int steps) {
    position += 2 * steps;
    if (position < limit) return false;
    position = 0;
    return true;
}

// The integer part of a 16.16 glide at step i: the sums wrap modulo 2^32.
inline double gain_at(uint32_t now, uint32_t step, int i) {
    return static_cast<double>((now + static_cast<uint32_t>(i) * step) >> 16);
}
inline double amplitude_at(uint32_t now, uint32_t step, int i) {
    return static_cast<double>(static_cast<int32_t>(now + static_cast<uint32_t>(i) * step) >> 16);
}

// (gain * band) / 65536 is a band's term: the division by a power of two is
// the same as the multiplication by its inverse, to the last bit.
constexpr double INV_65536 = 1.0 / 65536.0;

// The scalar reference form: the sums of one channel for steps from .. n-1,
// each adding its bands and then its tones in order; sum_channel_wide
// matches it bit for bit. A band or tone that stays silent for the whole run
// would only add zeros (of either sign), which leave a sum as it is (a sum
// that starts at +0 is never -0): it is skipped. The same holds for a zero
// within a run, so no step needs a test.
void sum_channel_scalar(const RunValues& v, const double* bands, int band_stride, double* high,
                        int from, int n) {
    for (int i = from; i < n; ++i) {
        double h = 0.0;
        for (int j = 0; j < NOISE_BANDS; ++j) {
            if (!v.band_used[j]) continue;
            const double band = bands[(NOISE_BANDS - 1 - j) * band_stride + i];
            h += gain_at(v.gain_now[j], v.gain_step[j], i) * band * INV_65536;
        }
        for (int k = 0; k < TONE_SLOTS; ++k) {
            if (!v.tone_used[k]) continue;
            h += v.wave[k][i] * amplitude_at(v.amplitude_now[k], v.amplitude_step[k], i);
        }
        high[MAX_CHANNELS * i] = h;
    }
}

#if DSP_HAS_WIDE
typedef uint32_t Uint4 __attribute__((vector_size(16)));
typedef int32_t Int4 __attribute__((vector_size(16)));

// Four steps side by side, band by band into the sums held in `h`; the last
// steps as above. The first term of a sum is added to a zero read from
// `start` rather than from `h`, which then needs no clearing.
DSP_WIDE void sum_channel_wide(const RunValues& v, const double* bands, int band_stride,
                               double* high, int n) {
    const int wide = n / 4 * 4;
    double h[RUN];
    static constexpr double ZEROS[RUN] = {};
    const double* start = ZEROS;
    const Uint4 index = {0, 1, 2, 3};
    for (int j = 0; j < NOISE_BANDS; ++j) {
        if (!v.band_used[j]) continue;
        const double* band = bands + (NOISE_BANDS - 1 - j) * band_stride;
        Uint4 glide = v.gain_now[j] + index * v.gain_step[j];
        const Uint4 advance = Uint4{} + 4 * v.gain_step[j];
        for (int i = 0; i < wide; i += 4) {
            // Below 2^16 after the shift: the signed conversion is exact.
            const Double4 gain =
                __builtin_convertvector(reinterpret_cast<Int4>(glide >> 16), Double4);
            store4(h + i, load4(start + i) + gain * load4(band + i) * splat4(INV_65536));
            glide += advance;
        }
        start = h;
    }
    for (int k = 0; k < TONE_SLOTS; ++k) {
        if (!v.tone_used[k]) continue;
        Uint4 glide = v.amplitude_now[k] + index * v.amplitude_step[k];
        const Uint4 advance = Uint4{} + 4 * v.amplitude_step[k];
        for (int i = 0; i < wide; i += 4) {
            const Double4 amplitude =
                __builtin_convertvector(reinterpret_cast<Int4>(glide) >> 16, Double4);
            store4(h + i, load4(start + i) + load4(&v.wave[k][i]) * amplitude);
            glide += advance;
        }
        start = h;
    }
    if (start == ZEROS) {
        for (int i = 0; i < wide; ++i)
            h[i] = 0.0;
    }
    for (int i = 0; i < wide; ++i)
        high[MAX_CHANNELS * i] = h[i];
    sum_channel_scalar(v, bands, band_stride, high, wide, n);
}
#endif

// Whether a 16.16 amplitude glide has a nonzero integer part in any of n steps.
bool sounds(uint32_t now, uint32_t step, int n) {
    if (step == 0) return (static_cast<int32_t>(now) >> 16) != 0;
    for (int i = 0; i < n; ++i)
        if (amplitude_at(now, step, i) != 0.0) return true;
    return false;
}

} // namespace

int highband_synth_run(HighbandSynth& synth, int channels, const double* bands, int band_stride,
                       double* high, int count) {
    HighbandSynth& s = synth;
    if (count <= 0) return 0;
    // Within one quarter of one block the glides either all advance or all hold.
    const int n = std::min({count, RUN, steps_until(s.slot_position, s.block_length / 4),
                            steps_until(s.block_position, s.block_length)});
    const bool active = s.slot < 4 && s.active[s.slot] != 0;
    const auto moved = [active, n](uint32_t step) { return active ? step * n : 0u; };
    RunValues v[MAX_CHANNELS];
    double wave[TONE_SLOTS][RUN];
    for (int c = 0; c < channels; ++c)
        v[c].wave = wave;

    for (int k = 0; k < TONE_SLOTS; ++k) {
        bool used = false;
        for (int c = 0; c < channels; ++c) {
            const auto now = static_cast<uint32_t>(s.amplitude_now[c][k]);
            const auto step = active ? static_cast<uint32_t>(s.amplitude_step[c][k]) : 0u;
            v[c].amplitude_now[k] = now;
            v[c].amplitude_step[k] = step;
            used = used || sounds(now, step, n);
            s.amplitude_now[c][k] = static_cast<int32_t>(now + moved(step));
        }
        for (int c = 0; c < channels; ++c)
            v[c].tone_used[k] = used;

        // The phase moves on before the rate: the first step sounds the old rate.
        auto phase = s.phase[k];
        auto rate = static_cast<uint32_t>(s.rate_now[k]);
        const auto rate_step = active ? static_cast<uint32_t>(s.rate_step[k]) : 0u;
        if (used) {
            // Looked up only for a tone that sounds: the table is large.
            const double* sine = sine_table();
            for (int i = 0; i < n; ++i) {
                phase = static_cast<uint16_t>(phase + (static_cast<int32_t>(rate) >> 16));
                rate += rate_step;
                wave[k][i] = sine[phase];
            }
        } else if (rate_step == 0) {
            phase = static_cast<uint16_t>(phase + n * (static_cast<int32_t>(rate) >> 16));
        } else {
            for (int i = 0; i < n; ++i) {
                phase = static_cast<uint16_t>(phase + (static_cast<int32_t>(rate) >> 16));
                rate += rate_step;
            }
        }
        s.phase[k] = phase;
        s.rate_now[k] = static_cast<int32_t>(rate);
    }

    for (int c = 0; c < channels; ++c) {
        for (int j = 0; j < NOISE_BANDS; ++j) {
            const uint32_t now = s.gain_now[c][j];
            const auto step = active ? static_cast<uint32_t>(s.gain_step[c][j]) : 0u;
            v[c].gain_now[j] = now;
            v[c].gain_step[j] = step;
            v[c].band_used[j] = (now >> 16) != 0 || step != 0;
            s.gain_now[c][j] = now + moved(step);
        }
    }
    for (int c = 0; c < channels; ++c) {
#if DSP_HAS_WIDE
        if (dsp_wide_available()) {
            sum_channel_wide(v[c], bands, band_stride, high + c, n);
            continue;
        }
#endif
        sum_channel_scalar(v[c], bands, band_stride, high + c, 0, n);
    }

    if (advance(s.slot_position, s.block_length / 4, n)) ++s.slot;
    advance(s.block_position, s.block_length, n);
    return n;
}

void highband_synth_step(HighbandSynth& synth, int channels, const double* sub, double* high) {
    double out[MAX_CHANNELS];
    highband_synth_run(synth, channels, sub, 1, out, 1);
    for (int c = 0; c < channels; ++c)
        high[c] = out[c];
}
