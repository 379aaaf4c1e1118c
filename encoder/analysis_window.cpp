#include "encoder/analysis_window.h"

#include <cmath>
#include <numbers>

void make_analysis_window(double* weights, int count) {
    const double n_count = count;
    for (int n = 0; n < count; ++n) {
        weights[n] = 0.42 - 0.5 * std::cos(2.0 * std::numbers::pi * n / n_count) +
                     0.08 * std::cos(4.0 * std::numbers::pi * n / n_count);
    }
    // The mean is the plain running sum over count; independent encoders of this format normalise
    // the same way, and the level codes depend on the last bit of it.
    double sum = 0.0;
    for (int n = 0; n < count; ++n) {
        sum += weights[n];
    }
    const double mean = sum / n_count;
    for (int n = 0; n < count; ++n) {
        weights[n] /= mean;
    }
}
