// Windowed levels of the upper half of the spectrum, for comparing a decoded
// sound with its original.
//
// A sound is loaded whole. Its levels are measured in windows of 512 frames
// (a Hann window and one 512-point FFT per window and channel), in the eight
// bands (8 + j)/32 .. (9 + j)/32 of the rate, j = 0..7: 16 FFT bins each.
// Levels are in dB against a full-scale sine, never below LEVEL_FLOOR_DB, so
// a band that a coder removed counts as far down rather than as minus infinity.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "encoder/fft_512.h"

inline constexpr int LEVEL_WINDOW = 512; // frames per window: one FFT_LENGTH
inline constexpr int HIGH_BANDS = 8;
inline constexpr double LEVEL_FLOOR_DB = -100.0;

struct Sound {
    int channels = 0;
    int rate = 0;
    std::vector<int16_t> samples; // interleaved, first channel first

    long frames() const { return channels > 0 ? static_cast<long>(samples.size()) / channels : 0; }
};

// Reads a whole sample file of any format the sample-file library knows.
// Returns 0, or -1 after a message on standard error.
int load_sound(const char* name, Sound& sound);

struct DelayResult {
    long delay = 0;           // test frame n + delay lines up with reference frame n
    double correlation = 0.0; // normalised, of the low bands at that delay
};

// Finds the delay in [-max_lag, max_lag] at which the low bands (mono mix,
// low-passed at a fifth of the rate) of `test` and of `segment_frames`
// frames of `reference` from `segment_start` correlate best. Test frames
// outside the file count as silence.
DelayResult find_delay(const Sound& reference, const Sound& test, long segment_start,
                       long segment_frames, long max_lag);

struct WindowLevels {
    long windows = 0;
    int channels = 0;
    // Mean square of each band's component, per window and channel, at
    // [window * channels + channel].
    std::vector<std::array<double, HIGH_BANDS>> band_power;
    // Mean square of the whole window (all bands), averaged over the channels.
    std::vector<double> total_power;
};

// The transform and the window, set up once for any number of measurements.
struct LevelMeter {
    Fft512State fft;
    std::array<double, LEVEL_WINDOW> hann{};
    double power_scale = 0.0; // from summed bin powers to a band's mean square
};

void level_meter_init(LevelMeter& meter);

// Measures `windows` consecutive windows starting at frame `offset`; frames
// outside the file count as silence. Allocates only `levels`.
void measure_windows(LevelMeter& meter, const Sound& sound, long offset, long windows,
                     WindowLevels& levels);

// dB of a mean square against a full-scale sine, floored at LEVEL_FLOOR_DB.
double level_db(double mean_square);
