/*
 * Picks the slot order under which the current tones best line up with the last packet's, and
 * rewrites the slots in that order. Each candidate row is scored without changing params; the
 * winner is applied once, and only then are overlong glides broken up slot by slot. The prev_
 * arrays are only read, so they must still hold the last packet's values when tracking runs.
 */
#include "encoder/tone_tracking.h"

#include <cstdlib>
#include <utility>

#include "encoder/slot_permutations.h"

namespace {

// Positions within this many bins of a slot's last position continue it.
constexpr int MATCH_DISTANCE = 3;
// A continuing slot may glide at most this far; a larger jump restarts the tone.
constexpr int MAX_GLIDE = 5;

struct RowScore {
    int matches;
    double cost;
};

// row[i] names the current slot that would move into slot i. The cost counts switched-off slots
// too, while a match needs the tone to be on now.
RowScore score_row(const BandParams& params, const std::array<int, TONE_SLOTS>& row) {
    const int channels = params.channels;
    RowScore score{0, 0.0};
    for (int i = 0; i < TONE_SLOTS; ++i) {
        const int j = row[i];
        int level_distance = 0;
        for (int c = 0; c < channels; ++c) {
            level_distance += std::abs(params.prev_tone_level[c][i] - params.tone_level[c][j]);
        }
        // Adding 1 keeps the bin distance in the cost when the levels agree. In stereo, level
        // differences of 2 and 4 give s = 4, so 3 bins cost 36.
        const double s = channels == 2 ? level_distance / 2.0 + 1.0 : level_distance + 1.0;
        const int d = std::abs(params.prev_tone_pos[i] - params.tone_pos[j]);
        score.cost += s * d * d;
        if (params.tone_on[j] == 1 && d < MATCH_DISTANCE) {
            ++score.matches;
        }
    }
    return score;
}

// Works from copies, since permuting in place would overwrite slots that later entries still read.
void apply_row(BandParams& params, const std::array<int, TONE_SLOTS>& row) {
    int on[TONE_SLOTS];
    int pos[TONE_SLOTS];
    int level[MAX_CHANNELS][TONE_SLOTS];
    for (int i = 0; i < TONE_SLOTS; ++i) {
        on[i] = params.tone_on[i];
        pos[i] = params.tone_pos[i];
        for (int c = 0; c < params.channels; ++c) {
            level[c][i] = params.tone_level[c][i];
        }
    }
    for (int i = 0; i < TONE_SLOTS; ++i) {
        params.tone_on[i] = on[row[i]];
        params.tone_pos[i] = pos[row[i]];
        for (int c = 0; c < params.channels; ++c) {
            params.tone_level[c][i] = level[c][row[i]];
        }
    }
}

} // namespace

void swap_tone_slots(BandParams& params, int a, int b) {
    if (a == b) {
        return;
    }
    std::swap(params.tone_on[a], params.tone_on[b]);
    std::swap(params.tone_pos[a], params.tone_pos[b]);
    for (int c = 0; c < params.channels; ++c) {
        std::swap(params.tone_level[c][a], params.tone_level[c][b]);
    }
}

void track_tones(BandParams& params) {
    int best_row = 0;
    RowScore best{0, 1e20};
    for (int p = 0; p < SLOT_PERMUTATION_COUNT; ++p) {
        const RowScore score = score_row(params, SLOT_PERMUTATIONS[p]);
        if (score.matches > best.matches || (score.matches == best.matches && score.cost < best.cost)) {
            best = score;
            best_row = p;
        }
    }
    apply_row(params, SLOT_PERMUTATIONS[best_row]);

    for (int i = 0; i < TONE_SLOTS; ++i) {
        if (params.prev_tone_on[i] != 1 || params.tone_on[i] != 1 ||
            std::abs(params.prev_tone_pos[i] - params.tone_pos[i]) <= MAX_GLIDE) {
            continue;
        }
        for (int j = 0; j < TONE_SLOTS; ++j) {
            // The moved tone isn't examined again when i reaches j, because prev_tone_on[j] is 0.
            if (params.tone_on[j] == 0 && params.prev_tone_on[j] == 0) {
                swap_tone_slots(params, i, j);
                break;
            }
        }
        // After a swap slot i is already off; without a free slot, this drops the tone.
        params.tone_on[i] = 0;
    }
}
