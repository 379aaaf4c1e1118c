// The analysis window of the block spectra.
#pragma once

// Fills weights[0..count-1] with the periodic Blackman window
// 0.42 - 0.5 cos(2 pi n / count) + 0.08 cos(4 pi n / count), each weight then
// divided by the mean of all of them (their sequential sum over count), so the
// weights average 1.0. count must be positive.
void make_analysis_window(double* weights, int count);
