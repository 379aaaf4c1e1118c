/*
 * Loads sounds as interleaved 16-bit samples, finds the delay between two of them and measures the
 * power in their upper bands window by window. The delay search correlates low-passed mono mixes;
 * its result counts frames of the test sound, so it can shift that sound's offset in
 * measure_windows. A LevelMeter must pass through level_meter_init first, which fills the
 * transform state, window and scale that measuring uses. Powers stay in squared sample units until
 * level_db converts them. Frames outside a sound count as silence, so segments and windows may run
 * past either end.
 */
#include "tools/report/band_levels.h"

#include <cmath>
#include <cstdio>
#include <numbers>

#include "sample_file/sample_file.h"

namespace {

constexpr int BAND_BINS = LEVEL_WINDOW / 32;
// Bin k lies at k / LEVEL_WINDOW of the sample rate, so the first band starts at a quarter of the
// rate and each is 1/32 of it wide: at 32000 Hz, from 8000 Hz in steps of 1000 Hz.
constexpr int FIRST_HIGH_BIN = 8 * BAND_BINS;
constexpr double FULL_SCALE_SINE_POWER = 32768.0 * 32768.0 / 2.0;

// Odd, so the filter has a whole-sample delay that both sounds share.
constexpr int LOWPASS_TAPS = 127;

// Windowed-sinc low-pass at a fifth of the rate: below the split at a quarter
// with room for the transition, so only the low band steers the alignment.
std::array<double, LOWPASS_TAPS> make_lowpass() {
    std::array<double, LOWPASS_TAPS> taps{};
    constexpr double cutoff = 0.2;
    constexpr int middle = LOWPASS_TAPS / 2;
    for (int n = 0; n < LOWPASS_TAPS; ++n) {
        const double x = n - middle;
        // The middle tap (n = 63) would divide zero by zero; 1 is the limit there.
        const double sinc = x == 0 ? 1.0
                                   : std::sin(2.0 * std::numbers::pi * cutoff * x) /
                                         (2.0 * std::numbers::pi * cutoff * x);
        const double phase = 2.0 * std::numbers::pi * n / (LOWPASS_TAPS - 1);
        const double blackman = 0.42 - 0.5 * std::cos(phase) + 0.08 * std::cos(2.0 * phase);
        taps[n] = 2.0 * cutoff * sinc * blackman;
    }
    return taps;
}

double mono_frame(const Sound& sound, long frame) {
    if (frame < 0 || frame >= sound.frames()) return 0.0;
    double sum = 0.0;
    const int16_t* samples = &sound.samples[static_cast<size_t>(frame) * sound.channels];
    for (int c = 0; c < sound.channels; ++c)
        sum += samples[c];
    return sum / sound.channels;
}

// The low-passed mono mix of `count` frames from `first`.
std::vector<double> low_band_mono(const Sound& sound, long first, long count) {
    const std::array<double, LOWPASS_TAPS> taps = make_lowpass();
    std::vector<double> mono(static_cast<size_t>(count + LOWPASS_TAPS - 1));
    // Starting 63 frames early centres the filter on its output: low[n] belongs to frame first +
    // n, with no delay left to correct.
    for (size_t i = 0; i < mono.size(); ++i)
        mono[i] = mono_frame(sound, first - LOWPASS_TAPS / 2 + static_cast<long>(i));
    std::vector<double> low(static_cast<size_t>(count));
    for (long n = 0; n < count; ++n) {
        double sum = 0.0;
        for (int k = 0; k < LOWPASS_TAPS; ++k)
            sum += taps[k] * mono[static_cast<size_t>(n + k)];
        low[static_cast<size_t>(n)] = sum;
    }
    return low;
}

} // namespace

// Returns 0, or -1 with the file closed and `sound` left as it was.
int load_sound(const char* name, Sound& sound) {
    std::FILE* file = std::fopen(name, "rb");
    if (file == nullptr) {
        std::fprintf(stderr, "Cannot open \"%s\"\n", name);
        return -1;
    }
    SampleReader reader;
    const bool opened = sample_reader_open(reader, file) == ZELTO_OK;
    const SampleInfo* info = &reader.info;
    if (!opened || info->rate <= 0 || info->channels < 1) {
        if (opened) std::fprintf(stderr, "\"%s\" has no sample rate\n", name);
        std::fclose(file);
        return -1;
    }
    sound.channels = info->channels;
    sound.rate = info->rate;
    sound.samples.clear();
    // The stated length only sizes the reservation; the loop below reads until a short result,
    // whatever the header says.
    if (info->length > 0) sound.samples.reserve(static_cast<size_t>(info->length) * info->channels);
    constexpr int CHUNK_FRAMES = 4096;
    std::vector<int16_t> chunk(static_cast<size_t>(CHUNK_FRAMES) * sound.channels);
    const int wanted = static_cast<int>(chunk.size());
    for (;;) {
        const int got = sample_read_16(reader, chunk.data(), wanted);
        // A partial last frame is dropped.
        const int whole = got - got % sound.channels;
        sound.samples.insert(sound.samples.end(), chunk.begin(), chunk.begin() + whole);
        if (got < wanted) break;
    }
    std::fclose(file);
    return 0;
}

// A positive delay means the test sound is late: reference frame n matches test frame n + delay.
// The work grows with segment_frames times the 2 * max_lag + 1 lags tried.
DelayResult find_delay(const Sound& reference, const Sound& test, long segment_start,
                       long segment_frames, long max_lag) {
    const std::vector<double> ref = low_band_mono(reference, segment_start, segment_frames);
    const std::vector<double> tst =
        low_band_mono(test, segment_start - max_lag, segment_frames + 2 * max_lag);
    double ref_energy = 0.0;
    for (double x : ref)
        ref_energy += x * x;
    // Running energy of the test frames under the segment at each lag.
    std::vector<double> prefix(tst.size() + 1, 0.0);
    for (size_t i = 0; i < tst.size(); ++i)
        prefix[i + 1] = prefix[i] + tst[i] * tst[i];

    DelayResult best;
    // Below the least possible correlation of -1, so the first lag is always taken; after that
    // only a strictly better one replaces it.
    best.correlation = -2.0;
    for (long lag = 0; lag <= 2 * max_lag; ++lag) {
        // The test excerpt starts max_lag frames early, so index 0 stands for delay -max_lag: with
        // max_lag 100, lag 130 is a delay of 30.
        const double* t = tst.data() + lag;
        double dot = 0.0;
        for (long n = 0; n < segment_frames; ++n)
            dot += ref[static_cast<size_t>(n)] * t[n];
        // Dividing by the energy under this very lag keeps a loud passage from beating a better
        // match.
        const double test_energy =
            prefix[static_cast<size_t>(lag + segment_frames)] - prefix[static_cast<size_t>(lag)];
        const double norm = std::sqrt(ref_energy * test_energy);
        const double correlation = norm > 0.0 ? dot / norm : 0.0;
        if (correlation > best.correlation) {
            best.correlation = correlation;
            best.delay = lag - max_lag;
        }
    }
    return best;
}

void level_meter_init(LevelMeter& meter) {
    fft_512_init(meter.fft);
    double hann_energy = 0.0;
    for (int n = 0; n < LEVEL_WINDOW; ++n) {
        // Dividing by LEVEL_WINDOW, not one less, makes the window periodic, as the transform
        // expects.
        meter.hann[n] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * n / LEVEL_WINDOW);
        hann_energy += meter.hann[n] * meter.hann[n];
    }
    // Twice the one-sided bin power over N times the window's energy gives the
    // mean square of the band's component (Parseval).
    meter.power_scale = 2.0 / (LEVEL_WINDOW * hann_energy);
}

// Windows follow each other without overlap from `offset`, which may be negative. Earlier contents
// of `levels` are replaced; band_power holds the channels of a window side by side, while
// total_power has one mean over all channels.
void measure_windows(LevelMeter& meter, const Sound& sound, long offset, long windows,
                     WindowLevels& levels) {
    const int channels = sound.channels;
    levels.windows = windows;
    levels.channels = channels;
    levels.band_power.assign(static_cast<size_t>(windows) * channels, {});
    levels.total_power.assign(static_cast<size_t>(windows), 0.0);
    const long frames = sound.frames();
    double buffer[LEVEL_WINDOW];
    for (long w = 0; w < windows; ++w) {
        const long start = offset + w * LEVEL_WINDOW;
        double total = 0.0;
        for (int c = 0; c < channels; ++c) {
            for (int n = 0; n < LEVEL_WINDOW; ++n) {
                const long frame = start + n;
                const double x = frame >= 0 && frame < frames
                                     ? sound.samples[static_cast<size_t>(frame) * channels + c]
                                     : 0.0;
                // Summed before the Hann weighting, so the total needs no window correction; the
                // bands get theirs from power_scale.
                total += x * x;
                buffer[n] = meter.hann[n] * x;
            }
            fft_512(meter.fft, buffer);
            std::array<double, HIGH_BANDS>& bands =
                levels.band_power[static_cast<size_t>(w) * channels + c];
            for (int j = 0; j < HIGH_BANDS; ++j) {
                double sum = 0.0;
                // Each bin is a pair of values at 2k and 2k + 1, whose squares add up to its
                // power.
                for (int k = FIRST_HIGH_BIN + BAND_BINS * j;
                     k < FIRST_HIGH_BIN + BAND_BINS * (j + 1); ++k)
                    sum += buffer[2 * k] * buffer[2 * k] + buffer[2 * k + 1] * buffer[2 * k + 1];
                bands[j] = sum * meter.power_scale;
            }
        }
        levels.total_power[static_cast<size_t>(w)] =
            total / (static_cast<double>(LEVEL_WINDOW) * channels);
    }
}

double level_db(double mean_square) {
    // The negated test also sends NaN to the floor, and keeps zero from the logarithm.
    if (!(mean_square > 0.0)) return LEVEL_FLOOR_DB;
    // A sine of full amplitude reads 0 dB; at a tenth of it the power ratio is 0.01, which gives
    // -20 dB.
    const double db = 10.0 * std::log10(mean_square / FULL_SCALE_SINE_POWER);
    return db < LEVEL_FLOOR_DB ? LEVEL_FLOOR_DB : db;
}
