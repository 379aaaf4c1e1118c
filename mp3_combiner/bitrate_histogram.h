#pragma once
// The combiner's statistics: a histogram of the bit rates used and their
// average.

#include <cstdio>

#include "mp3_combiner/frame_rewriter.h"

// Prints fourteen histogram lines ("%3i [%*i] %s\n": bit rate in kbit/s,
// count, a bar of up to 72 - width asterisks scaled to the largest count)
// and "average: %.1f kbps\n" to `out`. `version` selects the bit-rate table
// (MPEG-2 and 2.5 for 20 and 25, MPEG-1 otherwise). With no frame written
// every count is 0, the count field is one wide, the bars are empty and the
// average is 0.0.
void print_bitrate_statistics(std::FILE* out, const BitrateHistogram& histogram, int version,
                              unsigned long frames_written);
