#include "side_info/noise_bank.h"

#include <cstring>

#include "side_info/decoder_tables.h"
#include "side_info/dsp_vector.h"

namespace {

inline double clip_output(double y) {
    if (y >= 32767.0) return 32767.0;
    if (y <= -32767.0) return -32768.0;
    return y;
}

} // namespace

int noise_bank_reset(NoiseBankState& state) {
    std::memset(state.level1, 0, sizeof state.level1);
    std::memset(state.level2, 0, sizeof state.level2);
    std::memset(state.level3, 0, sizeof state.level3);
    state.index = 0;
    return NOISE_BANK_RING;
}

void noise_bank_split(NoiseBankState& state, double* values) {
    constexpr int N = NOISE_BANK_RING;
    const int i = state.index;
    const int oldest = i + 1 == N ? 0 : i + 1;
    state.index = oldest;
    // After the write at i, ring[oldest + 63 - m] holds the value m samples
    // back. Every ring of every level is written at the same old index i.

    state.level1[i] = values[0];
    state.level1[i + N] = values[0];
    const double* x = state.level1 + oldest;
    double a1 = 0.0;
    for (int t = 0; t < 32; ++t) a1 += BANK_LEVEL1_KERNEL[t] * x[2 * t];
    const double mid1 = 0.5 * x[63 - 32];
    const Double2 u = {mid1 + a1, mid1 - a1};
    store2(state.level2[i], u);
    store2(state.level2[i + N], u);

    const double* ue = state.level2[oldest];
    Double2 a2 = {0.0, 0.0};
    for (int t = 0; t < 16; ++t) a2 += BANK_LEVEL2_KERNEL[t] * load2(ue + 2 * (4 * t));
    const Double2 mid2 = 0.5 * load2(ue + 2 * (63 - 33));
    const Double2 plus2 = mid2 + a2;
    const Double2 minus2 = mid2 - a2;
    // Level-3 ring b takes v(b): v(2e) the plus and v(2e + 1) the minus branch of ue.
    const Double2 v01 = {plus2[0], minus2[0]};
    const Double2 v23 = {plus2[1], minus2[1]};
    store2(state.level3[i], v01);
    store2(state.level3[i] + 2, v23);
    store2(state.level3[i + N], v01);
    store2(state.level3[i + N] + 2, v23);

    const double* vb = state.level3[oldest];
    Double2 a3lo = {0.0, 0.0};
    Double2 a3hi = {0.0, 0.0};
    for (int t = 0; t < 8; ++t) {
        a3lo += BANK_LEVEL3_KERNEL[t] * load2(vb + 4 * (8 * t));
        a3hi += BANK_LEVEL3_KERNEL[t] * load2(vb + 4 * (8 * t) + 2);
    }
    const Double2 mid3lo = 0.5 * load2(vb + 4 * (63 - 35));
    const Double2 mid3hi = 0.5 * load2(vb + 4 * (63 - 35) + 2);
    const Double2 plus3lo = mid3lo + a3lo, minus3lo = mid3lo - a3lo;
    const Double2 plus3hi = mid3hi + a3hi, minus3hi = mid3hi - a3hi;
    // w(2b) = plus of ring b, w(2b + 1) = minus of ring b.
    const double w[NOISE_BANK_BANDS] = {plus3lo[0], minus3lo[0], plus3lo[1], minus3lo[1],
                                        plus3hi[0], minus3hi[0], plus3hi[1], minus3hi[1]};
    for (int j = 0; j < NOISE_BANK_BANDS; ++j) values[BANK_OUTPUT_PERM[j]] = clip_output(w[j]);
}
