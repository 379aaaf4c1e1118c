// Fixed kernels of the decoder's filters. Every kernel is symmetric, so only
// its first half is written out; the full arrays are mirrored at compile time.
#pragma once

#include <array>
#include <cstddef>

namespace decoder_tables {

template <std::size_t N>
constexpr std::array<double, 2 * N> mirror(const std::array<double, N>& half) {
    std::array<double, 2 * N> full{};
    for (std::size_t t = 0; t < N; ++t) {
        full[t] = half[t];
        full[2 * N - 1 - t] = half[t];
    }
    return full;
}

inline constexpr std::array<double, 34> INTERPOLATOR_HALF = {
    -3.03181204e-06,   8.55238214e-06,    -1.88533613e-05,   3.64286687e-05,    -6.458363434e-05,
    0.00010757851996,  -0.00017077428496, 0.00026077723988,  -0.0003855797905,  0.00055469563598,
    -0.00077928969714, 0.00107230591162,  -0.00144860011064, 0.00192509088194,  -0.00252094923978,
    0.00325785905396,  -0.0041603961727,  0.00525659778314,  -0.00657882959364, 0.00816511542482,
    -0.01006118734054, 0.012323673921,    -0.01502512728774, 0.01826211409092,  -0.02216861671368,
    0.02693909315512,  -0.03287016975886, 0.04044097334554,  -0.05048119785118, 0.06456327101462,
    -0.08606667388436, 0.12379623777472,  -0.21007266413318, 0.63590555927254,
};

inline constexpr std::array<double, 16> BANK_LEVEL1_HALF = {
    -0.00042326445386, 0.00083466335324, -0.00143110260036, 0.00225842724316,
    -0.00337003887783, 0.00483001305052, -0.00671888784543, 0.00914435458391,
    -0.01226139209936, 0.01631189617987, -0.02170839053713, 0.02923002851475,
    -0.04055492392977, 0.06006971982759, -0.10391549874577, 0.3175751467395,
};

inline constexpr std::array<double, 8> BANK_LEVEL2_HALF = {
    -0.00128892684993, 0.00373238263074, -0.00823979571574, 0.01586471736979,
    -0.0284491671052,  0.05038763691571, -0.09765491963105, 0.31540909743952,
};

inline constexpr std::array<double, 4> BANK_LEVEL3_HALF = {
    -0.00534379863435,
    0.02433513835211,
    -0.07663919461068,
    0.30730649122714,
};

} // namespace decoder_tables

// The odd branch of a half-band low-pass; h[67] meets the newest sample.
inline constexpr std::array<double, 68> INTERPOLATOR_KERNEL =
    decoder_tables::mirror(decoder_tables::INTERPOLATOR_HALF);
inline constexpr std::array<double, 32> BANK_LEVEL1_KERNEL =
    decoder_tables::mirror(decoder_tables::BANK_LEVEL1_HALF);
inline constexpr std::array<double, 16> BANK_LEVEL2_KERNEL =
    decoder_tables::mirror(decoder_tables::BANK_LEVEL2_HALF);
inline constexpr std::array<double, 8> BANK_LEVEL3_KERNEL =
    decoder_tables::mirror(decoder_tables::BANK_LEVEL3_HALF);

// Where the bank's level-3 output w(j) lands among the bands in frequency order.
inline constexpr std::array<int, 8> BANK_OUTPUT_PERM = {0, 1, 3, 2, 7, 6, 4, 5};

static_assert(INTERPOLATOR_KERNEL.size() == 68);
static_assert(INTERPOLATOR_KERNEL[67] == INTERPOLATOR_KERNEL[0]);
static_assert(INTERPOLATOR_KERNEL[33] == INTERPOLATOR_KERNEL[34]);
