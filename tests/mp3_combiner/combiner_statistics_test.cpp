// The bit-rate histogram and average that the combiner prints at the end.

#include <gtest/gtest.h>

#include <string>

#include "mp3_combiner/bitrate_histogram.h"
#include "tests/mp3_combiner/combiner_test_util.h"

namespace {

// The printer writes to a FILE, so its text goes through a temporary file and comes back as one
// string.
std::string statistics_text(const BitrateHistogram& histogram, int version, unsigned long frames) {
    std::FILE* out = std::tmpfile();
    print_bitrate_statistics(out, histogram, version, frames);
    const combiner_test::Bytes bytes = combiner_test::contents_of(out);
    std::fclose(out);
    return std::string(bytes.begin(), bytes.end());
}

TEST(CombinerStatistics, ExampleOfTwelveAndThreeFrames) {
    BitrateHistogram histogram;
    histogram.counts[9] = 12; // 128 kbit/s
    histogram.counts[10] = 3; // 160 kbit/s
    const std::string stars70(70, '*');
    // Bars are scaled to the largest count: 3 * 70 / 12 is 17.5, rounded down. The longest bar of
    // 70 and the nine characters before it make a line of 79.
    const std::string stars17(17, '*');
    const std::string expected = " 32 [ 0] \n"
                                 " 40 [ 0] \n"
                                 " 48 [ 0] \n"
                                 " 56 [ 0] \n"
                                 " 64 [ 0] \n"
                                 " 80 [ 0] \n"
                                 " 96 [ 0] \n"
                                 "112 [ 0] \n"
                                 "128 [12] " +
                                 stars70 +
                                 "\n"
                                 "160 [ 3] " +
                                 stars17 +
                                 "\n"
                                 "192 [ 0] \n"
                                 "224 [ 0] \n"
                                 "256 [ 0] \n"
                                 "320 [ 0] \n"
                                 "average: 134.4 kbps\n";
    // The average weights each rate by its frames: (12 * 128 + 3 * 160) / 15 = 134.4.
    EXPECT_EQ(statistics_text(histogram, 10, 15), expected);
}

// With no frame, the largest count and the total are both zero. The rows then keep a one-digit
// field and no bar, and the average must come out as 0.0 although there is nothing to divide by.
TEST(CombinerStatistics, NoFrameWritten) {
    const std::string expected = " 32 [0] \n 40 [0] \n 48 [0] \n 56 [0] \n 64 [0] \n 80 [0] \n"
                                 " 96 [0] \n112 [0] \n128 [0] \n160 [0] \n192 [0] \n224 [0] \n"
                                 "256 [0] \n320 [0] \naverage: 0.0 kbps\n";
    EXPECT_EQ(statistics_text(BitrateHistogram{}, 10, 0), expected);
}

TEST(CombinerStatistics, LowerRateTableWideCountsAndLongRuns) {
    // MPEG-2 table; the count field is capped at seven places, which leaves
    // 65 asterisks for the largest bar; bars round down.
    BitrateHistogram histogram;
    histogram.counts[1] = 1000000;
    // 999999 * 65 / 1000000 is just under 65, hence 64 asterisks.
    histogram.counts[2] = 999999;
    const std::string text = statistics_text(histogram, 20, 1999999);
    const std::string first_lines =
        "  8 [1000000] " + std::string(65, '*') + "\n 16 [ 999999] " + std::string(64, '*') + "\n";
    EXPECT_EQ(text.substr(0, first_lines.size()), first_lines);
    // Rows without frames are padded to the same seven places, so the brackets line up.
    EXPECT_NE(text.find("\n 24 [      0] \n"), std::string::npos);
    EXPECT_NE(text.find("\n160 [      0] \naverage: 12.0 kbps\n"), std::string::npos);

    // More than 2^32 kbit in total (about four days of 320 kbit/s frames)
    // still averages right.
    BitrateHistogram days;
    // 14000000 * 320 is 4480000000, above 4294967296; a total kept in 32 bits would wrap and
    // average about 13.2.
    days.counts[14] = 14000000;
    const std::string long_run = statistics_text(days, 10, 14000000);
    // Eight digits overflow the capped field and make the line one column wider, while the bar
    // stays at 65.
    EXPECT_NE(long_run.find("320 [14000000] " + std::string(65, '*') + "\n"), std::string::npos);
    EXPECT_NE(long_run.find("\naverage: 320.0 kbps\n"), std::string::npos);
}

} // namespace
