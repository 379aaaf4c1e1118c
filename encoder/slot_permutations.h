// The 24 orders of the four tone slots, tried by the tone tracking in this
// order (ties go to the earlier row). Row p gives, for new slots 0..3, the
// current slot whose contents move there.
#pragma once

#include <array>

#include "side_info/band_params.h"

inline constexpr int SLOT_PERMUTATION_COUNT = 24;

inline constexpr std::array<std::array<int, TONE_SLOTS>, SLOT_PERMUTATION_COUNT> SLOT_PERMUTATIONS{{
    {0, 1, 2, 3}, {0, 1, 3, 2}, {0, 2, 1, 3}, {0, 2, 3, 1}, {0, 3, 1, 2}, {0, 3, 2, 1},
    {1, 0, 2, 3}, {1, 0, 3, 2}, {1, 2, 0, 3}, {1, 3, 0, 2}, {1, 2, 3, 0}, {1, 3, 2, 0},
    {2, 1, 0, 3}, {2, 1, 3, 0}, {2, 0, 1, 3}, {2, 0, 3, 1}, {2, 3, 1, 0}, {2, 3, 0, 1},
    {3, 0, 2, 1}, {3, 0, 1, 2}, {3, 2, 0, 1}, {3, 1, 0, 2}, {3, 2, 1, 0}, {3, 1, 2, 0},
}};
