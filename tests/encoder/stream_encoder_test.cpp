// The stream encoder: the bytes of encode_file whatever the pieces the
// source comes in, the refusals of its settings, and the ends of a stream
// (a callback that stops it, calls after the end).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "encoder/stream_encoder.h"
#include "tests/encoder/example_encodes.h"

namespace {

// What a stream gave, and after how many calls a callback stops it.
struct Collected {
    std::vector<std::int16_t> low_band;
    std::vector<std::uint8_t> side_info;
    // config_for sets this to the stream's channel count. Left at 0, take_low_band would append
    // nothing, since it multiplies the frames by it.
    int channels = 0;
    int packets = 0;
    int low_band_calls = 0;
    // The count of calls starts at 0, so -1 matches none of them and the callback lets the stream
    // run to its end.
    int stop_low_band_at = -1; // the call (0-based) that returns nonzero
    int stop_packet_at = -1;
};

int take_low_band(void* user, const std::int16_t* samples, int frames) {
    Collected& c = *static_cast<Collected*>(user);
    // The callback gets frames, not samples: 3 stereo frames append 6 interleaved values.
    c.low_band.insert(c.low_band.end(), samples, samples + frames * c.channels);
    // The comparison uses the index from before the increment. With a stop at 0, the first call
    // returns 1 and leaves low_band_calls at 1. The refused samples are already stored by then.
    return c.low_band_calls++ == c.stop_low_band_at ? 1 : 0;
}

int take_packet(void* user, const std::uint8_t* packet, int length) {
    Collected& c = *static_cast<Collected*>(user);
    c.side_info.insert(c.side_info.end(), packet, packet + length);
    // The same scheme as in take_low_band: a stop at 9 refuses the tenth packet, with packets left
    // at 10 and that packet's bytes kept.
    return c.packets++ == c.stop_packet_at ? 1 : 0;
}

// The config holds the address of `out`, so the Collected must stay in place for as long as the
// encoder may call back. Apart from the channel count nothing in `out` is touched, so stop marks
// may be set before this call.
StreamEncoderConfig config_for(int rate, int channels, int band, bool resample, Collected& out) {
    StreamEncoderConfig config;
    config.source_rate = rate;
    config.channels = channels;
    config.band = band;
    config.resample_to_32k = resample;
    config.low_band = take_low_band;
    config.side_info = take_packet;
    config.user = &out;
    out.channels = channels;
    return config;
}

// Pushes `source` in pieces of `chunk` frames, then finishes.
zelto_status push_all(StreamEncoder& e, const SampleData& source, int chunk) {
    // The source needs a nonzero channel count, or this divides by zero. Callers that read a file
    // must check that the read succeeded first.
    const int frames = static_cast<int>(source.samples.size()) / source.channels;
    for (int at = 0; at < frames; at += chunk) {
        // `at` counts frames, so the sample index is scaled by the channels. The last piece is cut
        // to what remains: 10000 frames in pieces of 4096 go in as 4096, 4096 and 1808.
        const zelto_status status = stream_encoder_push(e, &source.samples[at * source.channels],
                                                        std::min(chunk, frames - at));
        // A failed push ends the run without a finish, so the caller sees the status of the push
        // itself.
        if (status != ZELTO_OK) return status;
    }
    return stream_encoder_finish(e);
}

// encode_file is the reference: for each mode the file is encoded once, then the same samples go
// through the stream encoder in several piece sizes.
TEST(StreamEncoder, GivesTheBytesOfTheFileEncoderInEveryPieceSize) {
    const SampleData source = read_samples(example_path());
    // This also catches an example that could not be read, which would come back with 0 channels
    // and make push_all divide by zero. The frame count check below relies on the 2 as well.
    ASSERT_EQ(source.channels, 2);
    for (const EncodeMode& mode : EXAMPLE_MODES) {
        // The prefix keeps the temporary output files apart from those the public encoder's test
        // writes to the same directory.
        const EncodedExample file = encode_example_file(mode, std::string("stream_") + mode.name);
        ASSERT_GT(file.rate, 0) << mode.name;
        ASSERT_FALSE(file.side_info.empty()) << mode.name;
        // The odd sizes end pushes in the middle of a frame pair. At half rate two source frames
        // become one low-band frame, so the encoder has to carry the unpaired frame over to the
        // next push.
        for (const int chunk : {1, 7, 255, 256, 4096}) {
            SCOPED_TRACE(std::string(mode.name) + " in pieces of " + std::to_string(chunk));
            auto encoder = std::make_unique<StreamEncoder>();
            Collected out;
            ASSERT_EQ(stream_encoder_init(*encoder, config_for(source.rate, source.channels,
                                                               mode.band, mode.resample != 0, out)),
                      ZELTO_OK);
            EXPECT_EQ(encoder->low_band_rate, file.rate);
            ASSERT_EQ(push_all(*encoder, source, chunk), ZELTO_OK);
            // Comparing inside EXPECT_TRUE makes a failure report just false, not the contents of
            // long vectors.
            EXPECT_TRUE(out.side_info == file.side_info);
            EXPECT_TRUE(out.low_band == file.low_band);
            EXPECT_EQ(encoder->side_info_bytes, static_cast<long>(file.side_info.size()));
            // low_band holds interleaved stereo samples, two for each frame counted by the
            // encoder.
            EXPECT_EQ(encoder->low_band_frames * 2,
                      static_cast<std::int64_t>(file.low_band.size()));
        }
    }
}

// A mono source and a converted one: the gathering of pieces steps by the
// channel count, and the converters make fewer frames than they take.
TEST(StreamEncoder, MonoAndConvertedSourcesDoNotDependOnPieces) {
    struct Case {
        int rate;
        int channels;
        int band;
        bool resample;
    };
    // The first and last cases go through the conversion to 32 kHz from each of its two source
    // rates. The middle one is coded at its own rate with a band chosen.
    const Case cases[] = {{48000, 1, -1, true}, {32000, 1, 2, false}, {44100, 1, -1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, band " << c.band);
        SampleData source;
        source.rate = c.rate;
        source.channels = c.channels;
        std::uint32_t noise = 1;
        for (int n = 0; n < 2 * c.rate; ++n) {
            // A linear congruential generator with a fixed seed, so the signal is the same in
            // every run. The arithmetic is unsigned and wraps modulo 2^32, which is well defined.
            noise = noise * 1664525u + 1013904223u;
            // A square wave of 40 samples up and 40 down, so a period of 80 samples: 600 Hz at
            // 48000, 400 Hz at 32000.
            const int tone = (n / 40) % 2 == 0 ? 6000 : -6000;
            // The top 12 bits of the noise give 0 to 4095, shifted to -2048 to 2047. With the tone
            // the sum stays within -8048 to 8047, so the narrowing to 16 bits loses nothing.
            source.samples.push_back(
                static_cast<std::int16_t>(tone + static_cast<int>(noise >> 20) - 2048));
        }
        std::vector<Collected> outs;
        // The first size, 256, gives the reference in outs.front(). It is compared with itself,
        // and the later sizes with it.
        for (const int chunk : {256, 1, 7, 4096}) {
            auto encoder = std::make_unique<StreamEncoder>();
            // Growing the vector may move the earlier entries. That is harmless because the
            // encoder pointing at each of them was destroyed at the end of its pass, and the new
            // reference is taken after the growth.
            outs.emplace_back();
            Collected& out = outs.back();
            ASSERT_EQ(stream_encoder_init(*encoder,
                                          config_for(c.rate, c.channels, c.band, c.resample, out)),
                      ZELTO_OK);
            ASSERT_EQ(push_all(*encoder, source, chunk), ZELTO_OK);
            EXPECT_FALSE(out.side_info.empty());
            EXPECT_TRUE(out.side_info == outs.front().side_info) << "pieces of " << chunk;
            EXPECT_TRUE(out.low_band == outs.front().low_band) << "pieces of " << chunk;
        }
    }
}

TEST(StreamEncoder, RefusesSettingsItCannotCode) {
    struct Case {
        int rate;
        int channels;
        int band;
        bool resample;
        zelto_status expected;
    };
    // Halving in integers turns 32001 into 16000, the same as for 32000, which is why that rate
    // passes. 44101 would halve to 22050 just like 44100, but conversion needs the exact rate.
    const Case cases[] = {
        {44100, 2, 8, false, ZELTO_BAD_ARGUMENT},
        {22050, 2, -1, false, ZELTO_UNSUPPORTED_FORMAT},
        {96000, 1, 0, false, ZELTO_UNSUPPORTED_FORMAT},
        {44101, 2, -1, true,
         ZELTO_UNSUPPORTED_FORMAT}, // converted only from exactly 44100 or 48000 Hz
        {0, 1, -1, false, ZELTO_UNSUPPORTED_FORMAT},
        {48000, 0, -1, false, ZELTO_UNSUPPORTED_FORMAT},
        {48000, 3, -1, false, ZELTO_UNSUPPORTED_FORMAT},
        {32001, 1, 7, false, ZELTO_OK}, // as a file's header is read: half the rate counts
        {48000, 1, -1, true, ZELTO_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.rate << " Hz, " << c.channels << " channels, band " << c.band);
        auto encoder = std::make_unique<StreamEncoder>();
        Collected out;
        EXPECT_EQ(
            stream_encoder_init(*encoder, config_for(c.rate, c.channels, c.band, c.resample, out)),
            c.expected);
        // Room for one frame of up to two channels, the widest setting that is accepted. The
        // three-channel case must be refused before any sample is read.
        const std::int16_t frame[2] = {0, 0};
        // A refused init must leave a record that rejects both later calls, while an accepted one
        // takes a single frame and finishes.
        const zelto_status later = c.expected == ZELTO_OK ? ZELTO_OK : ZELTO_BAD_STATE;
        EXPECT_EQ(stream_encoder_push(*encoder, frame, 1), later);
        EXPECT_EQ(stream_encoder_finish(*encoder), later);
    }
}

TEST(StreamEncoder, ACallbackThatStopsEndsTheStream) {
    const SampleData source = read_samples(example_path());
    struct Case {
        const char* name;
        int stop_low_band_at;
        int stop_packet_at;
    };
    // Each case arms one callback and leaves the other at -1. The marks are 0-based, so 9 is the
    // tenth packet.
    const Case cases[] = {
        {"first low band", 0, -1}, {"tenth packet", -1, 9}, {"first packet", -1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto encoder = std::make_unique<StreamEncoder>();
        Collected out;
        out.stop_low_band_at = c.stop_low_band_at;
        out.stop_packet_at = c.stop_packet_at;
        ASSERT_EQ(
            stream_encoder_init(*encoder, config_for(source.rate, source.channels, -1, false, out)),
            ZELTO_OK);
        // push_all passes on the first status that is not OK, so the refusal may surface from a
        // push or from the finish.
        EXPECT_EQ(push_all(*encoder, source, 1000), ZELTO_OUTPUT_REFUSED);
        const int low_band_calls = out.low_band_calls;
        const int packets = out.packets;
        // Nothing more comes out once a callback said stop.
        EXPECT_EQ(stream_encoder_push(*encoder, source.samples.data(), 1000), ZELTO_BAD_STATE);
        EXPECT_EQ(stream_encoder_finish(*encoder), ZELTO_BAD_STATE);
        EXPECT_EQ(out.low_band_calls, low_band_calls);
        EXPECT_EQ(out.packets, packets);
        // A mark of 9 must leave exactly 10 packets: none may follow the refused one, even within
        // the same push.
        if (c.stop_packet_at >= 0) {
            EXPECT_EQ(packets, c.stop_packet_at + 1);
        }
        if (c.stop_low_band_at >= 0) {
            EXPECT_EQ(low_band_calls, c.stop_low_band_at + 1);
        }
    }
}

TEST(StreamEncoder, CallsAfterTheEndAndBadArgumentsAreRefused) {
    auto encoder = std::make_unique<StreamEncoder>();
    Collected out;
    // Two stereo frames.
    const std::int16_t frames[4] = {1, 2, 3, 4};
    // A record never started.
    EXPECT_EQ(stream_encoder_push(*encoder, frames, 2), ZELTO_BAD_STATE);
    EXPECT_EQ(stream_encoder_finish(*encoder), ZELTO_BAD_STATE);

    ASSERT_EQ(stream_encoder_init(*encoder, config_for(32000, 2, -1, false, out)), ZELTO_OK);
    // Bad arguments must not end the stream: the valid pushes and the finish below still succeed.
    // A null pointer is refused with frames to read but accepted with none.
    EXPECT_EQ(stream_encoder_push(*encoder, frames, -1), ZELTO_BAD_ARGUMENT);
    EXPECT_EQ(stream_encoder_push(*encoder, nullptr, 2), ZELTO_BAD_ARGUMENT);
    EXPECT_EQ(stream_encoder_push(*encoder, nullptr, 0), ZELTO_OK);
    EXPECT_EQ(stream_encoder_push(*encoder, frames, 2), ZELTO_OK);
    EXPECT_EQ(stream_encoder_finish(*encoder), ZELTO_OK);
    // The two frames came out as one low-band frame; too few for a block.
    EXPECT_EQ(out.low_band.size(), 2u);
    EXPECT_TRUE(out.side_info.empty());
    EXPECT_EQ(stream_encoder_push(*encoder, frames, 2), ZELTO_BAD_STATE);
    EXPECT_EQ(stream_encoder_finish(*encoder), ZELTO_BAD_STATE);

    // Started again, the record encodes as a fresh one.
    Collected again;
    // A second Collected keeps the first run's output for the comparison at the end.
    ASSERT_EQ(stream_encoder_init(*encoder, config_for(32000, 2, -1, false, again)), ZELTO_OK);
    EXPECT_EQ(encoder->low_band_frames, 0);
    EXPECT_EQ(stream_encoder_push(*encoder, frames, 2), ZELTO_OK);
    EXPECT_EQ(stream_encoder_finish(*encoder), ZELTO_OK);
    // The same input must give the same samples. Filter history or a position left from the first
    // run could change them.
    EXPECT_EQ(again.low_band, out.low_band);
}

} // namespace
