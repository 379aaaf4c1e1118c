// zelto_band_levels: how closely a decoded sound keeps the upper-half band
// levels of its original, measured at the alignment of the low band.
//
//   zelto_band_levels [-b FIRST LAST] [-l DB] [-m FRAMES] original test
//
// -b: the bands (0..7) that the mean error covers (default 0 7); -l: a window
// is loud when the original's level there is within DB of its loudest
// window (default 30); -m: the largest delay searched, either way (default
// 4096 frames). Both files must have the same rate and channel count.
//
// Prints, one item per line: "delay D", "correlation C", "windows N loud M",
// "level_original" and "level_test" with the eight band levels (dB of the
// mean square over the loud windows and channels), "error_band" with the
// eight mean absolute level errors, and "error E" over the chosen bands
// ("error n/a" when no window is loud).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/report/band_levels.h"

namespace {

constexpr long CORRELATION_FRAMES = 65536;

int usage() {
    std::fprintf(stderr,
                 "Usage: zelto_band_levels [-b FIRST LAST] [-l DB] [-m FRAMES] original test\n");
    return 1;
}

bool parse_long(const char* text, long low, long high, long& value) {
    char* end = nullptr;
    const long parsed = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || parsed < low || parsed > high) return false;
    value = parsed;
    return true;
}

// First window of the run of `run` windows with the most energy: the
// alignment is searched where the music is, not in a silent intro.
long loudest_run(const WindowLevels& levels, long run) {
    if (run >= levels.windows) return 0;
    double sum = 0.0;
    for (long w = 0; w < run; ++w)
        sum += levels.total_power[static_cast<size_t>(w)];
    double best = sum;
    long best_start = 0;
    for (long w = run; w < levels.windows; ++w) {
        sum += levels.total_power[static_cast<size_t>(w)] -
               levels.total_power[static_cast<size_t>(w - run)];
        if (sum > best) {
            best = sum;
            best_start = w - run + 1;
        }
    }
    return best_start;
}

void print_bands(const char* label, const double (&values)[HIGH_BANDS]) {
    std::printf("%s", label);
    for (double v : values)
        std::printf(" %.1f", v);
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv) {
    long first_band = 0, last_band = HIGH_BANDS - 1, loud_range = 30, max_lag = 4096;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        if (std::strcmp(argv[i], "-b") == 0 && i + 2 < argc) {
            if (!parse_long(argv[i + 1], 0, HIGH_BANDS - 1, first_band) ||
                !parse_long(argv[i + 2], first_band, HIGH_BANDS - 1, last_band))
                return usage();
            i += 2;
        } else if (std::strcmp(argv[i], "-l") == 0 && i + 1 < argc) {
            if (!parse_long(argv[++i], 1, 200, loud_range)) return usage();
        } else if (std::strcmp(argv[i], "-m") == 0 && i + 1 < argc) {
            if (!parse_long(argv[++i], 0, 1L << 20, max_lag)) return usage();
        } else {
            return usage();
        }
    }
    if (argc - i != 2) return usage();

    Sound original, test;
    if (load_sound(argv[i], original) != 0 || load_sound(argv[i + 1], test) != 0) return 1;
    if (original.rate != test.rate || original.channels != test.channels) {
        std::fprintf(
            stderr, "zelto_band_levels: \"%s\" is %d Hz with %d channels, \"%s\" %d Hz with %d\n",
            argv[i], original.rate, original.channels, argv[i + 1], test.rate, test.channels);
        return 1;
    }

    static LevelMeter meter; // 28 KiB of tables and work arrays: kept off the stack
    level_meter_init(meter);
    WindowLevels ref;
    measure_windows(meter, original, 0, original.frames() / LEVEL_WINDOW, ref);
    if (ref.windows == 0) {
        std::fprintf(stderr, "zelto_band_levels: \"%s\" is shorter than one window\n", argv[i]);
        return 1;
    }
    const long segment_frames = std::min(CORRELATION_FRAMES, ref.windows * LEVEL_WINDOW);
    const long segment_start = loudest_run(ref, segment_frames / LEVEL_WINDOW) * LEVEL_WINDOW;
    const DelayResult delay = find_delay(original, test, segment_start, segment_frames, max_lag);

    // Windows of the original whose aligned counterpart lies wholly inside the test.
    const long d = delay.delay;
    const long first = d < 0 ? (-d + LEVEL_WINDOW - 1) / LEVEL_WINDOW : 0;
    const long end = std::min(ref.windows, (test.frames() - d) / LEVEL_WINDOW);
    const long count = std::max(0L, end - first);
    WindowLevels tst;
    measure_windows(meter, test, first * LEVEL_WINDOW + d, count, tst);

    double loudest = LEVEL_FLOOR_DB;
    for (long w = 0; w < count; ++w)
        loudest = std::max(loudest, level_db(ref.total_power[static_cast<size_t>(first + w)]));
    const int channels = original.channels;
    double ref_sum[HIGH_BANDS] = {}, test_sum[HIGH_BANDS] = {}, error_sum[HIGH_BANDS] = {};
    long loud = 0;
    for (long w = 0; w < count; ++w) {
        const double level = level_db(ref.total_power[static_cast<size_t>(first + w)]);
        if (level <= LEVEL_FLOOR_DB || level < loudest - static_cast<double>(loud_range)) continue;
        ++loud;
        for (int c = 0; c < channels; ++c) {
            const auto& r = ref.band_power[static_cast<size_t>(first + w) * channels + c];
            const auto& t = tst.band_power[static_cast<size_t>(w) * channels + c];
            for (int j = 0; j < HIGH_BANDS; ++j) {
                ref_sum[j] += r[j];
                test_sum[j] += t[j];
                error_sum[j] += std::fabs(level_db(t[j]) - level_db(r[j]));
            }
        }
    }

    std::printf("delay %ld\n", d);
    std::printf("correlation %.4f\n", delay.correlation);
    std::printf("windows %ld loud %ld\n", count, loud);
    if (loud == 0) {
        std::printf("error n/a\n");
        return 0;
    }
    const double cells = static_cast<double>(loud) * channels;
    double ref_level[HIGH_BANDS], test_level[HIGH_BANDS], band_error[HIGH_BANDS];
    double error = 0.0;
    for (int j = 0; j < HIGH_BANDS; ++j) {
        ref_level[j] = level_db(ref_sum[j] / cells);
        test_level[j] = level_db(test_sum[j] / cells);
        band_error[j] = error_sum[j] / cells;
        if (j >= first_band && j <= last_band) error += band_error[j];
    }
    print_bands("level_original", ref_level);
    print_bands("level_test", test_level);
    print_bands("error_band", band_error);
    std::printf("error %.1f\n", error / static_cast<double>(last_band - first_band + 1));
    return 0;
}
