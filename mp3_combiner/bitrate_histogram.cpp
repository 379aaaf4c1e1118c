/*
 * Prints one scaled bar per bit-rate index 1 to 14, then the average rate. A first pass over the
 * counts finds the largest and the weighted sum, because the field width and bar scale must be
 * known before any line is printed.
 */
#include "mp3_combiner/bitrate_histogram.h"

#include <array>
#include <cstdint>

#include "mp3_combiner/frame_bitrates.h"

namespace {

constexpr int BAR_ROOM = 72;

// Decimal digits of `value`, at most 7.
int count_width(unsigned long value) {
    // Larger counts still report 7, which keeps the bar room at 65 or more.
    int width = 1;
    for (unsigned long limit : {10ul, 100ul, 1000ul, 10000ul, 100000ul, 1000000ul}) {
        if (value >= limit) ++width;
    }
    return width;
}

} // namespace

void print_bitrate_statistics(std::FILE* out, const BitrateHistogram& histogram, int version,
                              unsigned long frames_written) {
    const std::array<int, 16>& kbps = layer3_kbps_table(version);
    unsigned long largest = 0;
    // 64 bits: a 32-bit sum would wrap after a few days of audio.
    std::uint64_t total_kbps = 0;
    for (int i = 1; i <= 14; ++i) {
        const unsigned long count = histogram.counts[static_cast<std::size_t>(i)];
        if (count > largest) largest = count;
        total_kbps += static_cast<std::uint64_t>(kbps[static_cast<std::size_t>(i)]) * count;
    }
    const int width = count_width(largest);
    const unsigned room = static_cast<unsigned>(BAR_ROOM - width);

    std::array<char, BAR_ROOM + 1> bar{};
    for (int i = 1; i <= 14; ++i) {
        const unsigned long count = histogram.counts[static_cast<std::size_t>(i)];
        // The largest count fills the room exactly. With a largest of 200 the width is 3 and the
        // room 69, so a count of 50 gives 17 asterisks and a count of 1 gives none.
        const std::uint64_t length =
            largest == 0 ? 0 : static_cast<std::uint64_t>(count) * room / largest;
        std::size_t n = 0;
        for (; n < length; ++n)
            bar[n] = '*';
        bar[n] = '\0';
        std::fprintf(out, "%3i [%*lu] %s\n", kbps[static_cast<std::size_t>(i)], width, count,
                     bar.data());
    }
    // Divides by the caller's frame total, not by the sum of the counts.
    const double average =
        frames_written == 0 ? 0.0
                            : static_cast<double>(total_kbps) / static_cast<double>(frames_written);
    std::fprintf(out, "average: %.1f kbps\n", average);
}
