// The .zlx decoder's public API: the same bytes as zeltodec whatever the
// pieces and threads, its counters, and statuses (never a crash) for bad
// arguments, calls out of order and bytes that are no MP3 stream.
#include <zelto/zelto.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Namespace-scope strings in one file are built in the order they are defined, and the two program
// paths are made from BIN, so BIN has to stay above them.
const std::string BIN = ZELTO_BINARY_DIR;
const std::string ZELTOLAME = BIN + "/wrapper/zeltolame";
const std::string ZELTODEC = BIN + "/zlx_decoder/zeltodec";
const std::string EXAMPLE = std::string(ZELTO_TEST_DATA_DIR) + "/../../examples/example.wav";

using Bytes = std::vector<std::uint8_t>;

// A file that can't be opened gives an empty vector and no error, so callers that need data must
// check the size or the status of the program that wrote it.
Bytes slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The context handed to both callbacks. The decoder keeps a pointer to it, so it must stay at the
// same address until the decoder is destroyed.
struct Collected {
    zelto_zlx_decoder* decoder = nullptr;
    Bytes pcm; // little-endian, as a WAV file's data
    Bytes side_info;
    // The chunk that takes the total past this count is the one refused: with 1000, a total of
    // exactly 1000 still goes on.
    long long refuse_after = -1; // frames; -1 never
    long long frames = 0;
    int channels_seen = 0;
};

// Asks the decoder for its channel count on every call, because the samples come interleaved and
// `frames` counts one sample per channel: 3 stereo frames are 6 samples and add 12 bytes. This
// needs c.decoder to be set before the first output.
int collect(void* context, const int16_t* samples, size_t frames) {
    auto& c = *static_cast<Collected*>(context);
    zelto_zlx_info info;
    zelto_zlx_decoder_get_info(c.decoder, &info);
    c.channels_seen = info.channels;
    for (size_t i = 0; i < frames * size_t(info.channels); ++i) {
        // Low byte first by arithmetic, whatever the host's byte order: -2 is stored as FE FF.
        c.pcm.push_back(std::uint8_t(samples[i] & 0xFF));
        c.pcm.push_back(std::uint8_t((samples[i] >> 8) & 0xFF));
    }
    c.frames += (long long)frames;
    // The chunk is already stored and counted when it is refused, so pcm holds it too.
    return c.refuse_after >= 0 && c.frames > c.refuse_after ? 1 : 0;
}

int keep(void* context, const uint8_t* bytes, size_t count) {
    auto& c = *static_cast<Collected*>(context);
    c.side_info.insert(c.side_info.end(), bytes, bytes + count);
    return 0;
}

// What is left of a run after its decoder is gone: out.decoder still holds the old handle value
// and must not be used.
struct Decoded {
    int status = ZELTO_OK; // of the first call that failed, else finish's
    Collected out;
    zelto_zlx_info info{};
};

// Decodes `stream` pushed in pieces of `piece` bytes.
Decoded decode(const Bytes& stream, std::size_t piece, int threads, int gap_fill = 1, int search = 0) {
    Decoded run;
    zelto_zlx_settings settings;
    zelto_zlx_settings_init(&settings);
    settings.threads = threads;
    settings.gap_fill = gap_fill;
    settings.search_first_frame = search;
    EXPECT_EQ(zelto_zlx_decoder_create(&run.out.decoder, &settings, collect, &run.out), ZELTO_OK);
    // Has to come before the first push; once bytes have gone in, the call gives ZELTO_BAD_STATE.
    EXPECT_EQ(zelto_zlx_decoder_keep_side_info(run.out.decoder, keep, &run.out), ZELTO_OK);
    // Ten bytes in pieces of 4 go in as 4, 4 and 2. An empty stream pushes nothing and goes
    // straight to finish. `piece` must be above zero, or the loop would not advance.
    for (std::size_t at = 0; at < stream.size() && run.status == ZELTO_OK; at += piece) {
        const std::size_t n = std::min(piece, stream.size() - at);
        run.status = zelto_zlx_decoder_push(run.out.decoder, stream.data() + at, n);
    }
    // Skipped after a failed push, so that the push's status is kept and not replaced by finish's.
    if (run.status == ZELTO_OK) run.status = zelto_zlx_decoder_finish(run.out.decoder);
    zelto_zlx_decoder_get_info(run.out.decoder, &run.info);
    zelto_zlx_decoder_destroy(run.out.decoder);
    return run;
}

// Encodes the example once for the whole suite and shares the results through the static dir_. An
// empty dir_ is the sign that lame was not found, and SetUp then skips each test.
class ZltApi : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (std::system("command -v lame >/dev/null 2>&1") != 0) return;
        // Set before the encoder runs, so a failing encoder is a test failure and not a skip.
        dir_ = fs::path(BIN) / "zelto_zlx_api_test";
        fs::create_directories(dir_);
        const std::string zlx = (dir_ / "example.zlx").string();
        const std::string mono = (dir_ / "mono.zlx").string();
        ASSERT_EQ(std::system((ZELTOLAME + " --quiet --abr 64 " + EXAMPLE + " " + zlx + " >/dev/null 2>&1").c_str()), 0);
        // A mono stream at another sample rate: the tests expect 32000 Hz from this one and 44100
        // Hz from the first.
        ASSERT_EQ(std::system((ZELTOLAME + " --quiet -m m -b 56 " + EXAMPLE + " " + mono + " >/dev/null 2>&1").c_str()), 0);
    }
    void SetUp() override {
        if (dir_.empty()) GTEST_SKIP() << "no lame";
    }

    // zeltodec's output data (after the 44-byte header), messages and -z stream.
    static void zeltodec(const std::string& name, const std::string& options, Bytes& pcm,
                         std::string& messages, Bytes& side_info) {
        const fs::path wav = dir_ / "zeltodec.wav", zt = dir_ / "zeltodec.zt", err = dir_ / "err";
        const std::string command = ZELTODEC + " " + options + " -z " + zt.string() + " " +
                                    (dir_ / name).string() + " " + wav.string() + " 2>" + err.string();
        // A failed ASSERT leaves only this helper; the calling test goes on with whatever the
        // output arguments hold by then.
        ASSERT_EQ(std::system(command.c_str()), 0);
        const Bytes file = slurp(wav);
        // Also guards the next line, where begin() + 44 would be out of range in a shorter file.
        ASSERT_GT(file.size(), 44u);
        pcm.assign(file.begin() + 44, file.end());
        const Bytes text = slurp(err);
        messages.assign(text.begin(), text.end());
        side_info = slurp(zt);
    }

    static fs::path dir_;
};

fs::path ZltApi::dir_;

TEST_F(ZltApi, GivesZeltodecsBytesWhateverThePiecesAndThreads) {
    struct Case {
        const char* file;
        const char* options;
        int gap_fill;
        int rate_hz;
        std::vector<std::size_t> pieces;
    };
    // One byte a piece splits every header and packet across pushes. Only the first case runs all
    // three sizes, which makes 6 + 2 + 2 = 10 decodes against three runs of zeltodec.
    const std::vector<std::size_t> all = {1, 7, 4096};
    for (const Case& c : {Case{"example.zlx", "", 1, 44100, all},
                          Case{"example.zlx", "--no-gap-fill", 0, 44100, {4096}},
                          Case{"mono.zlx", "", 1, 32000, {7}}}) {
        SCOPED_TRACE(std::string(c.file) + " " + c.options);
        Bytes expected, side_info;
        std::string messages;
        zeltodec(c.file, c.options, expected, messages, side_info);
        const Bytes stream = slurp(dir_ / c.file);
        for (const std::size_t piece : c.pieces) {
            for (const int threads : {1, 2}) {
                SCOPED_TRACE(std::to_string(piece) + " bytes a piece, " + std::to_string(threads) +
                             " threads");
                const Decoded run = decode(stream, piece, threads, c.gap_fill);
                ASSERT_EQ(run.status, ZELTO_OK);
                EXPECT_TRUE(run.out.pcm == expected);
                EXPECT_TRUE(run.out.side_info == side_info);
                // Two bytes a sample: 44100 stereo frames would be 176400 bytes.
                EXPECT_EQ(run.info.frames_written * run.info.channels * 2, (long long)expected.size());
                // The counters zeltodec prints its summary from.
                char line[200];
                // Compared with all of zeltodec's error output, so an additional warning there
                // fails the test as well.
                std::snprintf(line, sizeof line, "Side info of %ld blocks in %ld frames\n",
                              run.info.side_info_blocks, run.info.mp3_frames);
                EXPECT_EQ(messages, line);
                EXPECT_EQ(run.info.lost_blocks, 0);
                EXPECT_EQ(run.info.rate_hz, c.rate_hz);
            }
        }
    }
}

TEST_F(ZltApi, AStreamJoinedInTheMiddleIsSearchedOnlyWhenAsked) {
    const Bytes stream = slurp(dir_ / "example.zlx");
    // Drops the first 5001 bytes, so the stream no longer opens with its first frame.
    const Bytes late(stream.begin() + 5001, stream.end());
    const Decoded searched = decode(late, 4096, 2, 1, 1);
    EXPECT_EQ(searched.status, ZELTO_OK);
    // More than one second of sound at 44100 Hz, so the search found a frame and decoding went on
    // from it.
    EXPECT_GT(searched.info.frames_written, 44100);
    EXPECT_GT(searched.info.side_info_blocks, 0);
    EXPECT_EQ(decode(late, 4096, 2, 1, 0).status, ZELTO_MP3_NO_LAYER3);
    EXPECT_EQ(decode(late, 4096, 1, 1, 0).status, ZELTO_MP3_NO_LAYER3);
}

TEST_F(ZltApi, BytesThatAreNoStreamGiveAStatus) {
    const Bytes stream = slurp(dir_ / "example.zlx");
    // A fixed seed, and the standard fixes this generator's output, so a failing round comes back
    // the same on the next run.
    std::mt19937 random(77);
    Bytes garbage(30000);
    for (auto& b : garbage) b = std::uint8_t(random());
    const Bytes wav = slurp(EXAMPLE);
    for (const int threads : {1, 2}) {
        SCOPED_TRACE(threads);
        EXPECT_EQ(decode(garbage, 1000, threads, 1, 1).status, ZELTO_MP3_NO_LAYER3);
        EXPECT_EQ(decode(Bytes(wav.begin(), wav.begin() + 20000), 512, threads, 1, 0).status,
                  ZELTO_MP3_NO_LAYER3);
        // No push happens here, so the status comes from finish alone.
        EXPECT_EQ(decode(Bytes(), 1, threads).status, ZELTO_MP3_NO_LAYER3);
        // Damaged streams decode to the end without a fault.
        for (int round = 0; round < 6; ++round) {
            Bytes damaged = stream;
            if (round % 2 == 0) damaged.resize(random() % stream.size());
            // The mask is from 1 to 255, never 0, so each flip really changes its byte. Even
            // rounds are cut short first.
            for (int i = 0; i < 30; ++i) damaged[random() % damaged.size()] ^= std::uint8_t(1 + random() % 255);
            const Decoded run = decode(damaged, 1 + random() % 3000, threads, 1, round % 3 == 0);
            // Damage may hit the very start, so finding no stream is as good an answer as success;
            // other statuses fail.
            EXPECT_TRUE(run.status == ZELTO_OK || run.status == ZELTO_MP3_NO_LAYER3) << run.status;
        }
    }
}

TEST_F(ZltApi, BadArgumentsAndCallsOutOfOrderGiveStatuses) {
    Collected out;
    zelto_zlx_settings settings;
    zelto_zlx_settings_init(&settings);
    EXPECT_EQ(zelto_zlx_decoder_create(nullptr, &settings, collect, &out), ZELTO_BAD_ARGUMENT);
    // A non-null value that is never followed, so that the null check below proves a failed create
    // clears the handle.
    zelto_zlx_decoder* d = reinterpret_cast<zelto_zlx_decoder*>(&out);
    EXPECT_EQ(zelto_zlx_decoder_create(&d, &settings, nullptr, &out), ZELTO_BAD_ARGUMENT);
    EXPECT_EQ(d, nullptr);
    settings.threads = 0;
    EXPECT_EQ(zelto_zlx_decoder_create(&d, &settings, collect, &out), ZELTO_BAD_ARGUMENT);
    EXPECT_EQ(zelto_zlx_decoder_push(nullptr, "x", 1), ZELTO_BAD_ARGUMENT);
    EXPECT_EQ(zelto_zlx_decoder_finish(nullptr), ZELTO_BAD_ARGUMENT);
    EXPECT_EQ(zelto_zlx_decoder_get_info(nullptr, nullptr), ZELTO_BAD_ARGUMENT);
    zelto_zlx_decoder_destroy(nullptr);

    const Bytes stream = slurp(dir_ / "example.zlx");
    for (const int threads : {1, 2}) {
        SCOPED_TRACE(threads);
        settings.threads = threads;
        Collected c;
        ASSERT_EQ(zelto_zlx_decoder_create(&c.decoder, nullptr, collect, &c), ZELTO_OK);
        EXPECT_EQ(zelto_zlx_decoder_push(c.decoder, nullptr, 5), ZELTO_BAD_ARGUMENT);
        // Succeeds right after the refused null push, so a bad argument must leave the decoder
        // usable.
        EXPECT_EQ(zelto_zlx_decoder_push(c.decoder, stream.data(), 100), ZELTO_OK);
        EXPECT_EQ(zelto_zlx_decoder_keep_side_info(c.decoder, keep, &c), ZELTO_BAD_STATE);
        // The refused keep_side_info call must not disturb the stream either: the rest goes in and
        // finishes normally.
        EXPECT_EQ(zelto_zlx_decoder_push(c.decoder, stream.data() + 100, stream.size() - 100), ZELTO_OK);
        EXPECT_EQ(zelto_zlx_decoder_finish(c.decoder), ZELTO_OK);
        EXPECT_EQ(zelto_zlx_decoder_push(c.decoder, stream.data(), 1), ZELTO_BAD_STATE);
        EXPECT_EQ(zelto_zlx_decoder_finish(c.decoder), ZELTO_BAD_STATE);
        zelto_zlx_decoder_destroy(c.decoder);

        // The callback's stop holds for good.
        Collected stop;
        stop.refuse_after = 1000;
        ASSERT_EQ(zelto_zlx_decoder_create(&stop.decoder, &settings, collect, &stop), ZELTO_OK);
        // The whole stream goes in with one call, so the refusal must come back from that same
        // push with one thread or two. Finish then reports a bad state and doesn't repeat the
        // refusal.
        EXPECT_EQ(zelto_zlx_decoder_push(stop.decoder, stream.data(), stream.size()), ZELTO_OUTPUT_REFUSED);
        EXPECT_EQ(zelto_zlx_decoder_finish(stop.decoder), ZELTO_BAD_STATE);
        zelto_zlx_decoder_destroy(stop.decoder);

        // A handle dropped in the middle of a stream stops its thread.
        Collected dropped;
        ASSERT_EQ(zelto_zlx_decoder_create(&dropped.decoder, &settings, collect, &dropped), ZELTO_OK);
        EXPECT_EQ(zelto_zlx_decoder_push(dropped.decoder, stream.data(), stream.size() / 2), ZELTO_OK);
        // No finish came first. The callback writes into `dropped`, so no output may arrive once
        // destroy returns, as `dropped` goes out of scope right after.
        zelto_zlx_decoder_destroy(dropped.decoder);
    }
}

} // namespace
