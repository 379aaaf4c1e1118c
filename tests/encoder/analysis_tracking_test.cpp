// Tone slot tracking: the slot orders, their choice and the jump check.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "encoder/slot_permutations.h"
#include "encoder/tone_tracking.h"

namespace {

struct Slot {
    int on;
    int pos;
    int level; // channel 0
};

// A record whose last packet sent `before` and whose new tones are `now`.
BandParams record(const Slot (&before)[TONE_SLOTS], const Slot (&now)[TONE_SLOTS], int channels = 1) {
    BandParams params{};
    params.channels = channels;
    for (int i = 0; i < TONE_SLOTS; ++i) {
        params.prev_tone_on[i] = before[i].on;
        params.prev_tone_pos[i] = before[i].pos;
        params.tone_on[i] = now[i].on;
        params.tone_pos[i] = now[i].pos;
        for (int c = 0; c < channels; ++c) {
            params.prev_tone_level[c][i] = before[i].on ? before[i].level : 0;
            params.tone_level[c][i] = now[i].level;
        }
    }
    return params;
}

void expect_slots(const BandParams& params, const Slot (&expected)[TONE_SLOTS], const char* name) {
    for (int i = 0; i < TONE_SLOTS; ++i) {
        EXPECT_EQ(params.tone_on[i], expected[i].on) << name << " slot " << i;
        EXPECT_EQ(params.tone_pos[i], expected[i].pos) << name << " slot " << i;
        EXPECT_EQ(params.tone_level[0][i], expected[i].level) << name << " slot " << i;
    }
}

TEST(SlotPermutations, TwentyFourDistinctOrdersInTableOrder) {
    std::set<std::array<int, TONE_SLOTS>> seen;
    for (const auto& row : SLOT_PERMUTATIONS) {
        auto sorted = row;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, (std::array<int, TONE_SLOTS>{0, 1, 2, 3}));
        seen.insert(row);
    }
    EXPECT_EQ(seen.size(), 24u);
    // The rows whose place is easy to get wrong: ties go to the earlier one.
    EXPECT_EQ(SLOT_PERMUTATIONS[9], (std::array<int, TONE_SLOTS>{1, 3, 0, 2}));
    EXPECT_EQ(SLOT_PERMUTATIONS[10], (std::array<int, TONE_SLOTS>{1, 2, 3, 0}));
    EXPECT_EQ(SLOT_PERMUTATIONS[14], (std::array<int, TONE_SLOTS>{2, 0, 1, 3}));
    EXPECT_EQ(SLOT_PERMUTATIONS[18], (std::array<int, TONE_SLOTS>{3, 0, 2, 1}));
    EXPECT_EQ(SLOT_PERMUTATIONS[19], (std::array<int, TONE_SLOTS>{3, 0, 1, 2}));
    EXPECT_EQ(SLOT_PERMUTATIONS[23], (std::array<int, TONE_SLOTS>{3, 1, 2, 0}));
}

struct TrackCase {
    const char* name;
    Slot before[TONE_SLOTS];
    Slot now[TONE_SLOTS];
    Slot after[TONE_SLOTS];
};

const TrackCase TRACK_CASES[] = {
    {"tones return to their old slots",
     {{1, 10, 20}, {1, 50, 30}, {1, 90, 40}, {0, 0, 0}},
     {{1, 90, 40}, {1, 11, 20}, {1, 50, 31}, {0, 0, 0}},
     {{1, 11, 20}, {1, 50, 31}, {1, 90, 40}, {0, 0, 0}}},
    {"row 9 order",
     {{1, 20, 5}, {1, 40, 5}, {1, 60, 5}, {1, 80, 5}},
     {{1, 60, 5}, {1, 20, 5}, {1, 80, 5}, {1, 40, 5}},
     {{1, 20, 5}, {1, 40, 5}, {1, 60, 5}, {1, 80, 5}}},
    {"nothing now or before: unchanged",
     {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
     {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
     {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
    // A new tone costs the same in every slot: row 0 leaves it in slot 0.
    {"equal rows go to the earliest",
     {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
     {{1, 10, 5}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
     {{1, 10, 5}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
    // Off slots still cost: their old positions are brought back together.
    {"off slots are ordered by cost",
     {{0, 5, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
     {{0, 0, 0}, {0, 5, 0}, {0, 0, 0}, {0, 0, 0}},
     {{0, 5, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
    // Slot 2 continues at 2 bins although slot 1 would cost less.
    {"a match at 2 bins beats a lower cost",
     {{0, 0, 0}, {1, 65, 40}, {1, 60, 0}, {0, 0, 0}},
     {{1, 62, 40}, {0, 65, 0}, {0, 0, 0}, {0, 0, 0}},
     {{0, 0, 0}, {0, 65, 0}, {1, 62, 40}, {0, 0, 0}}},
    // The same at 3 bins is no match: the cheaper slot 1 wins.
    {"3 bins is no match",
     {{0, 0, 0}, {1, 66, 40}, {1, 60, 0}, {0, 0, 0}},
     {{1, 63, 40}, {0, 66, 0}, {0, 0, 0}, {0, 0, 0}},
     {{0, 0, 0}, {1, 63, 40}, {0, 66, 0}, {0, 0, 0}}},
    {"jump of 6 moves to the slot empty now and before",
     {{1, 40, 30}, {1, 80, 20}, {1, 100, 20}, {0, 0, 0}},
     {{1, 46, 30}, {1, 80, 20}, {1, 100, 20}, {0, 0, 0}},
     {{0, 0, 0}, {1, 80, 20}, {1, 100, 20}, {1, 46, 30}}},
    {"jump of 6 with no free slot is switched off in place",
     {{1, 40, 30}, {1, 80, 20}, {1, 100, 20}, {1, 120, 20}},
     {{1, 46, 30}, {1, 80, 20}, {1, 100, 20}, {0, 120, 0}},
     {{0, 46, 30}, {1, 80, 20}, {1, 100, 20}, {0, 120, 0}}},
    {"jump of 5 stays",
     {{1, 40, 30}, {1, 80, 20}, {1, 100, 20}, {0, 0, 0}},
     {{1, 45, 30}, {1, 80, 20}, {1, 100, 20}, {0, 0, 0}},
     {{1, 45, 30}, {1, 80, 20}, {1, 100, 20}, {0, 0, 0}}},
    // Slot 1 is empty now but was on in the last packet: slot 2 takes the tone.
    {"free slot must have been empty in the last packet too",
     {{1, 40, 30}, {1, 10, 20}, {0, 0, 0}, {0, 0, 0}},
     {{1, 47, 30}, {0, 10, 0}, {0, 0, 0}, {0, 0, 0}},
     {{0, 0, 0}, {0, 10, 0}, {1, 47, 30}, {0, 0, 0}}},
};

TEST(TrackTones, CaseTable) {
    for (const TrackCase& c : TRACK_CASES) {
        BandParams params = record(c.before, c.now);
        track_tones(params);
        expect_slots(params, c.after, c.name);
    }
}

TEST(TrackTones, StereoHalvesTheLevelDistance) {
    // Slots 0 and 1 of the last packet at 50 and 52; the current (off) slots
    // at 55 and 52. Keeping them costs 25; swapping costs (2/2 + 1) 4 +
    // (1/2 + 1) 9 = 21.5 with the level distances halved, but 30 unhalved
    // and 26 with channel 0 alone.
    BandParams params{};
    params.channels = 2;
    params.prev_tone_on[0] = params.prev_tone_on[1] = 1;
    params.prev_tone_pos[0] = 50;
    params.prev_tone_pos[1] = 52;
    params.tone_pos[0] = 55;
    params.tone_pos[1] = 52;
    const int prev_levels[MAX_CHANNELS][2] = {{1, 0}, {2, 2}};
    const int levels[MAX_CHANNELS][2] = {{1, 2}, {2, 3}};
    for (int c = 0; c < MAX_CHANNELS; ++c) {
        for (int i = 0; i < 2; ++i) {
            params.prev_tone_level[c][i] = prev_levels[c][i];
            params.tone_level[c][i] = levels[c][i];
        }
    }
    BandParams mono = params;
    mono.channels = 1;

    track_tones(params);
    EXPECT_EQ(params.tone_pos[0], 52);
    EXPECT_EQ(params.tone_pos[1], 55);
    EXPECT_EQ(params.tone_level[1][0], 3); // channel 1 moves with its slot
    EXPECT_EQ(params.tone_level[1][1], 2);

    track_tones(mono);
    EXPECT_EQ(mono.tone_pos[0], 55);
    EXPECT_EQ(mono.tone_pos[1], 52);
}

TEST(SwapToneSlots, ExchangesWholeSlotsOfPresentChannels) {
    BandParams params{};
    params.channels = 2;
    params.tone_on[0] = 1;
    params.tone_pos[0] = 7;
    params.tone_level[0][0] = 3;
    params.tone_level[1][0] = 4;
    params.tone_pos[2] = 9;
    swap_tone_slots(params, 0, 2);
    EXPECT_EQ(params.tone_on[2], 1);
    EXPECT_EQ(params.tone_pos[2], 7);
    EXPECT_EQ(params.tone_level[0][2], 3);
    EXPECT_EQ(params.tone_level[1][2], 4);
    EXPECT_EQ(params.tone_on[0], 0);
    EXPECT_EQ(params.tone_pos[0], 9);
    swap_tone_slots(params, 1, 1);
    EXPECT_EQ(params.tone_pos[1], 0);
}

} // namespace
