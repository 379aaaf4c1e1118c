// Tone slot tracking: keeps each tone in the slot it used in the last packet.
#pragma once

#include "side_info/band_params.h"

// Exchanges slots a and b (tone_on, tone_pos and tone_level of channels
// 0 .. channels-1); a == b changes nothing. a, b in 0..3.
void swap_tone_slots(BandParams& params, int a, int b);

// Reorders the four slots by the permutation with the most continuing tones
// (a tone within 2 bins of its slot's last sent position), then the lowest
// cost, then the earliest row; then moves a tone that jumped more than 5 bins
// in its slot to the first slot empty now and in the last packet, or switches
// it off. Reads the writer's prev_tone_on, prev_tone_pos and prev_tone_level.
void track_tones(BandParams& params);
