// The one real-to-16-bit conversion of the encoder and the decoder.
#include "side_info/clip_to_16.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(ClipTo16, RoundsHalvesUpAndClipsAsymmetrically) {
    const struct {
        double x;
        int expected;
    } cases[] = {
        {0.0, 0},
        {2.5, 3},
        {-2.5, -2},
        {-1.5, -1},
        {0.4, 0},
        // Just below a half: x + 40000.5 rounds up to a whole number and
        // gives 3, where floor(x + 0.5) would give 2.
        {std::nextafter(2.5, 0.0), 3},
        {std::nextafter(-2.5, 0.0), -2},
        {32766.49, 32766},
        {32766.5, 32767},
        {32767.0, 32767},
        {1e9, 32767},
        {-32766.5, -32766},
        {-32766.51, -32767},
        {-32767.0, -32768},
        {-1e9, -32768},
    };
    for (const auto& c : cases)
        EXPECT_EQ(clip_to_16(c.x), c.expected) << c.x;
}

} // namespace
