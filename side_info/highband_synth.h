// The decoder's high-band synthesis: eight noise bands and up to four sine
// tones per channel, with gains, amplitudes and tone rates that glide linearly
// across a block (or within the transient's quarter of it).
//
// The synthesis runs at half the output rate: one step per pair of output
// frames. Gains, amplitudes and rates are 32-bit fixed point (16.16) and wrap
// modulo 2^32 as two's-complement values: a configuration packet may carry
// level codes above the writer's range, which overflow the amplitudes.
// The state belongs to the caller; reset it before the first block.
#pragma once

#include <cstdint>

#include "side_info/band_params.h"

struct HighbandSynth {
    int32_t gain_target[MAX_CHANNELS][NOISE_BANDS]; // gain * 65536, 0..65470
    uint32_t gain_now[MAX_CHANNELS][NOISE_BANDS];   // 16.16 of the target scale
    int32_t gain_step[MAX_CHANNELS][NOISE_BANDS];

    int32_t amplitude_target[MAX_CHANNELS][TONE_SLOTS]; // peak, in sample units
    int32_t amplitude_now[MAX_CHANNELS][TONE_SLOTS];    // 16.16
    int32_t amplitude_step[MAX_CHANNELS][TONE_SLOTS];

    int32_t rate_target[TONE_SLOTS]; // phase increment per step, 1/65536 cycle
    int32_t rate_now[TONE_SLOTS];    // 16.16
    int32_t rate_step[TONE_SLOTS];
    uint16_t phase[TONE_SLOTS]; // 65536 is one cycle

    int32_t active[4]; // per quarter of the block: whether the glides advance
    int32_t speed;     // 1, or 4 in a block with a transient

    int32_t block_length;   // B, output frames per block: 576 or 384
    int32_t block_position; // output frames into the block, 0 starts a block
    int32_t slot_position;  // output frames into the current quarter
    int32_t slot;           // current quarter, 0..3
};

// Zeroes all of the state; the first step then starts a block.
void highband_synth_reset(HighbandSynth& synth);

// Sets up the glides of a new block from the packet just read. The old targets
// become the starting values, so every glide of the last block ends exactly.
void highband_synth_start_block(HighbandSynth& synth, const BandParams& params);

// One step: advances the tone phases and writes high[0 .. channels-1] from the
// eight noise bands `sub` (ascending frequency) and the tones, then moves the
// glides on when the current quarter is active and advances the counters.
// The band order is reversed and the tone rates count down from the top
// because the high-band interpolator mirrors the spectrum: band j of the
// stream and a tone at tone_pos p land where the stream says they do.
void highband_synth_step(HighbandSynth& synth, int channels, const double* sub, double* high);

// The most steps one run takes.
inline constexpr int HIGHBAND_SYNTH_RUN = 64;

// Up to `count` steps in one go, with the same results to the last bit as
// that many calls of highband_synth_step; stops early at the end of a quarter
// or of the block (start the next block before going on). Band j (ascending)
// of step i is bands[j * band_stride + i]; step i's outputs go to
// high[MAX_CHANNELS * i + c]. Returns the number of steps taken, at least 1
// when count is positive.
int highband_synth_run(HighbandSynth& synth, int channels, const double* bands, int band_stride,
                       double* high, int count);

// Per-step increment that takes a glide from `from` to `to` (both 32-bit
// wrapped fixed-point values) in `steps` steps: the difference modulo 2^32,
// divided truncating toward zero, times `speed`, plus 1 when negative.
inline int32_t glide_step(int32_t to, int32_t from, int32_t steps, int32_t speed) {
    const auto difference =
        static_cast<int32_t>(static_cast<uint32_t>(to) - static_cast<uint32_t>(from));
    const int32_t step = difference / steps * speed;
    return step < 0 ? step + 1 : step;
}

// v * 65536 modulo 2^32, as a two's-complement value.
inline int32_t to_fixed_16(int32_t v) {
    return static_cast<int32_t>(static_cast<uint32_t>(v) << 16);
}

// Fixed-point gain and tone amplitude for a level on the 0..191 scale
// (12 steps per doubling, 188 unit gain, 0 silence). Codes above the scale
// are accepted: the gain is capped, the amplitude is not.
int32_t band_gain_for_level(int32_t level);
int32_t tone_amplitude_for_level(int32_t level);
