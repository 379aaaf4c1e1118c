// Random record sequences written and read back: the reader must hold the
// clamped levels times level_step, the positions, the flags and the
// configuration of every block. Set ZELTO_STREAM_SEED to try another seed.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "side_info/delta_code.h"
#include "side_info/side_info_reader.h"
#include "side_info/side_info_writer.h"

namespace {

// A fixed seed by default, so that a run in CI is the same every time.
uint32_t test_seed() {
    // strtoul gives 0 for text that does not start with a number, so such a setting runs with seed
    // 0 and not with the default.
    if (const char* s = std::getenv("ZELTO_STREAM_SEED")) return std::strtoul(s, nullptr, 10);
    return 1222;
}

// Which change values each table has carried: three level tables by
// quantization, then the positions' table 2.
struct DeltaCoverage {
    // One flag per change value. The sizes are the tables' level counts, and the positions have a
    // set of their own because they share table 2 with the finest levels.
    std::array<std::vector<bool>, 4> seen = {std::vector<bool>(48), std::vector<bool>(96),
                                             std::vector<bool>(192), std::vector<bool>(192)};
    void mark(int table, int64_t d) {
        auto& s = seen[table];
        // Wrapped values start at minus half the level count, so adding half the size makes a
        // valid index: in table 0, -24 lands at 0 and 23 at 47. A change of -47 is first wrapped
        // to 1 and marks index 25.
        s[static_cast<std::size_t>(wrap_delta(d, table == 3 ? 2 : table) +
                                   static_cast<int64_t>(s.size() / 2))] = true;
    }
    int missing(int table) const {
        return static_cast<int>(std::count(seen[table].begin(), seen[table].end(), false));
    }
};

class RandomBlocks {
  public:
    explicit RandomBlocks(uint32_t seed) : rng_(seed) {}

    // Fills the next block's record, as an encoder might, and notes what the
    // reader must hold after the packet.
    void next(BandParams& w, BandParams& want, bool configuration, DeltaCoverage& coverage) {
        // The layout is redrawn only for configuration blocks. The level changes are coded modulo
        // the level count of the quantization, so that must stay put between them.
        if (configuration) {
            w.channels = pick(1, 2);
            w.band_count = pick(0, 7);
            w.quantization = pick(0, 2);
            w.block_mode = pick(0, 3);
        }
        const int top = delta_code_levels(w.quantization) - 1;
        // Two draws in six are non-zero. The value 3 checks that any non-zero transient comes back
        // as 1.
        const int transients[] = {0, 0, 0, 0, 1, 3};
        w.transient = transients[pick(0, 5)];
        w.transient_slot = pick(0, 3);
        for (int k = 0; k < TONE_SLOTS; ++k) {
            if (pick(0, 4) == 0) w.tone_on[k] = !w.tone_on[k];
            // The mask keeps positions in 0..127 across both ends: 127 + 2 becomes 1 and 0 - 1
            // becomes 127. Slots that are off move too, which shows whether an unsent position
            // leaks into the stream.
            w.tone_pos[k] = pick(0, 2) == 0 ? pick(0, 127) : (w.tone_pos[k] + pick(-3, 3)) & 127;
        }
        // Channels and bands outside the current layout get values as well, so that the reader's
        // zeros there are a real result.
        for (int c = 0; c < MAX_CHANNELS; ++c) {
            for (int32_t& level : w.tone_level[c])
                level = next_level(level, top);
            for (int32_t& level : w.band_level[c])
                level = next_level(level, top);
        }

        // Only change packets carry differences. The prev_ fields still describe the packet
        // before, so this has to run before write_side_info updates them.
        if (!configuration) {
            for (int k = 0; k < TONE_SLOTS; ++k) {
                if (!w.tone_on[k]) continue;
                int64_t d = w.tone_pos[k] - w.prev_tone_pos[k];
                // Folds the step around the circle of 128 into -96..95, the range of table 2: 0 to
                // 100 gives 100 - 128 = -28, and 127 to 0 gives -127 + 128 = 1.
                d += d >= 96 ? -128 : d < -96 ? 128 : 0;
                coverage.mark(3, d);
            }
            for (int c = 0; c < w.channels; ++c) {
                for (int k = 0; k < TONE_SLOTS; ++k)
                    if (w.tone_on[k])
                        coverage.mark(w.quantization,
                                      std::min(w.tone_level[c][k], top) - w.prev_tone_level[c][k]);
                for (int j = 0; j < w.band_count; ++j)
                    coverage.mark(w.quantization,
                                  std::min(w.band_level[c][j], top) - w.prev_band_level[c][j]);
            }
        }

        // The step is 4, 2 or 1, so the top codes 47, 95 and 191 read back as 188, 190 and 191.
        const int step = 4 >> w.quantization;
        want.channels = w.channels;
        want.band_count = w.band_count;
        want.quantization = w.quantization;
        want.block_mode = w.block_mode;
        want.level_step = step;
        want.transient = w.transient != 0;
        // Without a transient no slot is expected to change, so want keeps the slot of an earlier
        // block.
        if (w.transient != 0) want.transient_slot = w.transient_slot;
        for (int k = 0; k < TONE_SLOTS; ++k) {
            // A slot that is off keeps its last position through change packets, but a
            // configuration packet resets it to 0.
            want.tone_on[k] = w.tone_on[k];
            if (w.tone_on[k])
                want.tone_pos[k] = w.tone_pos[k];
            else if (configuration)
                want.tone_pos[k] = 0;
        }
        for (int c = 0; c < w.channels; ++c) {
            for (int k = 0; k < TONE_SLOTS; ++k)
                want.tone_level[c][k] = w.tone_on[k] ? std::min(w.tone_level[c][k], top) * step : 0;
            for (int j = 0; j < NOISE_BANDS; ++j)
                want.band_level[c][j] =
                    j < w.band_count ? std::min(w.band_level[c][j], top) * step : 0;
        }
        // Channel 1 must hold zeros past band_count even in a mono stream. Its other entries are
        // left stale here and differences() does not look at them then.
        for (int j = w.band_count; j < NOISE_BANDS; ++j)
            want.band_level[1][j] = 0;
    }

  private:
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

    // Mostly anywhere in the code range, sometimes near the last value, now
    // and then above the top code so that clamping is exercised.
    int next_level(int level, int top) {
        switch (pick(0, 5)) {
        case 0:
            // The clamp also brings back a level left above the range, either by the case below or
            // by a move to a coarser quantization: 191 with a top of 47 becomes 47.
            return std::clamp(level + pick(-3, 3), 0, top);
        case 1:
            return top + pick(1, 40);
        default:
            return pick(0, top);
        }
    }

    std::mt19937 rng_;
};

// The fields the reader owns, with the channels and bands in use.
std::string differences(const BandParams& got, const BandParams& want) {
    // Collects each mismatch instead of stopping at the first, so one failing block shows its
    // whole damage. An empty string means equal.
    std::ostringstream out;
    auto check = [&](const char* name, int g, int w) {
        if (g != w) out << name << " " << g << " != " << w << "; ";
    };
    check("transient", got.transient, want.transient);
    check("transient_slot", got.transient_slot, want.transient_slot);
    check("channels", got.channels, want.channels);
    check("band_count", got.band_count, want.band_count);
    check("quantization", got.quantization, want.quantization);
    check("block_mode", got.block_mode, want.block_mode);
    check("level_step", got.level_step, want.level_step);
    check("reserved", got.reserved, 0);
    check("packet_counter", got.packet_counter, want.packet_counter);
    for (int k = 0; k < TONE_SLOTS; ++k) {
        check("tone_on", got.tone_on[k], want.tone_on[k]);
        check("tone_pos", got.tone_pos[k], want.tone_pos[k]);
    }
    for (int c = 0; c < want.channels; ++c) {
        for (int k = 0; k < TONE_SLOTS; ++k)
            check("tone_level", got.tone_level[c][k], want.tone_level[c][k]);
        for (int j = 0; j < NOISE_BANDS; ++j)
            check("band_level", got.band_level[c][j], want.band_level[c][j]);
    }
    for (int j = want.band_count; j < NOISE_BANDS; ++j)
        check("unused band_level", got.band_level[1][j], 0);
    return out.str();
}

TEST(StreamRoundTrip, RandomBlocksReadBackExactly) {
    const uint32_t seed = test_seed();
    std::printf("ZELTO_STREAM_SEED=%u\n", seed);
    SCOPED_TRACE("ZELTO_STREAM_SEED=" + std::to_string(seed));
    RandomBlocks blocks(seed);
    // The placement of configurations has its own generator, derived from the same seed. One
    // number still repeats the run, and a change in what RandomBlocks draws does not move the
    // configurations.
    std::mt19937 intervals(seed ^ 0x5A5A5A5Au);
    DeltaCoverage coverage;

    constexpr int BLOCKS = 6000;
    std::vector<BandParams> wanted(BLOCKS);
    std::vector<long> ends(BLOCKS);
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    // Both records live through the whole loop: w carries the writer's memory from packet to
    // packet, and want keeps what a packet does not mention.
    BandParams w{};
    BandParams want{};
    long total = 0;
    int since_config = 0;
    for (int i = 0; i < BLOCKS; ++i) {
        // Configurations at the encoder's interval and, to vary the
        // configuration often, at random blocks in between.
        const bool configuration = i == 0 || since_config == 65 ||
                                   std::uniform_int_distribution<int>(0, 24)(intervals) == 0;
        // The counter is 0 at a configuration and reaches 65 after 65 change packets, so
        // configurations are at most 66 blocks apart.
        since_config = configuration ? 0 : since_config + 1;
        blocks.next(w, want, configuration, coverage);
        ASSERT_EQ(write_side_info(f, w, configuration ? 1 : 0, &total), 0);
        // Taken after the write, because the writer advances the counter in its record.
        want.packet_counter = w.packet_counter;
        wanted[i] = want;
        ends[i] = std::ftell(f);
        ASSERT_EQ(total, ends[i]);
    }

    std::rewind(f);
    // One record serves all reads, since each change packet is decoded against what the previous
    // packets left in it. Clearing it per block would break the differences.
    BandParams got{};
    for (int i = 0; i < BLOCKS; ++i) {
        ASSERT_EQ(read_side_info(f, got), 0) << "block " << i;
        // Checks that the reader used up exactly one packet. Otherwise a wrong length would only
        // show as odd values in a later block.
        ASSERT_EQ(std::ftell(f), ends[i]) << "block " << i;
        const std::string diff = differences(got, wanted[i]);
        ASSERT_TRUE(diff.empty()) << "block " << i << ": " << diff;
    }
    // At the end of the stream the reader reports a rejected packet.
    EXPECT_EQ(read_side_info(f, got), ZELTO_PACKET_REJECTED);
    std::fclose(f);

    // Guards the test itself: with too few blocks or a narrower generator some codes would go
    // untested without notice.
    for (int table = 0; table < 4; ++table)
        EXPECT_EQ(coverage.missing(table), 0) << "change values never sent, table " << table;
}

} // namespace
