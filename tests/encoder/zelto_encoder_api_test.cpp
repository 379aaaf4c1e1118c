// The public encoder: its settings and their refusals, the bytes of
// zeltocodec -e through the handle, a caller that stops the stream, and
// calls after the end.

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <vector>

#include "tests/encoder/example_encodes.h"
#include "zelto/zelto_encoder.h"

namespace {

// Serves as the callbacks' context by address, so it has to stay in place while its handle can
// still call back.
struct Output {
    std::vector<std::int16_t> low_band;
    std::vector<std::uint8_t> side_info;
    int channels = 2;
    bool stop = false; // the next packet stops the stream
};

// This callback does not stop a stream; in these tests that is left to take_packet.
int take_low_band(void* context, const int16_t* samples, size_t frames) {
    Output& o = *static_cast<Output*>(context);
    o.low_band.insert(o.low_band.end(), samples,
                      samples + frames * static_cast<size_t>(o.channels));
    return 0;
}

int take_packet(void* context, const uint8_t* packet, size_t length) {
    Output& o = *static_cast<Output*>(context);
    o.side_info.insert(o.side_info.end(), packet, packet + length);
    // The bytes are stored before the stop is reported, so even a stream stopped at its first
    // packet leaves side info to count.
    return o.stop ? 1 : 0;
}

// The defaults go in first, so a field not set here keeps its default. Values are passed on
// unchecked, which lets the refusal tests build settings that create must reject.
zelto_encoder_settings settings_of(int rate, int channels, int band, int resample) {
    zelto_encoder_settings s;
    zelto_encoder_settings_init(&s);
    s.sample_rate_hz = rate;
    s.channels = channels;
    s.band = band;
    s.resample_to_32k = resample;
    return s;
}

TEST(ZeltoEncoderApi, DefaultsAreHalfRateStereoAt44100) {
    // Zeroed first, so the nonzero rate and channel count expected below can only come from the
    // init call.
    zelto_encoder_settings s{};
    zelto_encoder_settings_init(&s);
    EXPECT_EQ(s.sample_rate_hz, 44100);
    EXPECT_EQ(s.channels, 2);
    EXPECT_EQ(s.band, ZELTO_ENCODER_HALF_RATE);
    EXPECT_EQ(s.resample_to_32k, 0);
}

// The three modes at once, their pushes interleaved: handles share nothing.
TEST(ZeltoEncoderApi, GivesTheBytesOfTheFileEncoderForEachOfSeveralStreams) {
    const SampleData source = read_samples(example_path());
    const size_t frames = source.samples.size() / 2;
    constexpr size_t MODES = std::size(EXAMPLE_MODES);
    // One output per handle, in a fixed array whose elements do not move while the handles hold
    // their addresses.
    Output out[MODES];
    zelto_encoder* encoders[MODES] = {};
    for (size_t m = 0; m < MODES; ++m) {
        const zelto_encoder_settings s =
            settings_of(source.rate, 2, EXAMPLE_MODES[m].band, EXAMPLE_MODES[m].resample);
        ASSERT_EQ(zelto_encoder_create(&encoders[m], &s, take_low_band, take_packet, &out[m]),
                  ZELTO_OK);
    }
    // Uneven pieces: a prime run up to half way, then the rest at once.
    size_t at = 0;
    // Runs while a whole piece still ends within the first half. With 10000 frames it pushes four
    // pieces and leaves `at` at 4036, since 5045 would pass 5000. Every handle gets a piece before
    // any gets the next, so state shared between them would show up in the bytes.
    for (; at + 1009 <= frames / 2; at += 1009)
        for (zelto_encoder* encoder : encoders)
            ASSERT_EQ(zelto_encoder_push(encoder, &source.samples[2 * at], 1009), ZELTO_OK);
    for (zelto_encoder* encoder : encoders) {
        // `at` is the first frame not pushed yet, so the remainder follows without a gap or an
        // overlap: 5964 frames in the example of 10000.
        ASSERT_EQ(zelto_encoder_push(encoder, &source.samples[2 * at], frames - at), ZELTO_OK);
        ASSERT_EQ(zelto_encoder_finish(encoder), ZELTO_OK);
    }

    for (size_t m = 0; m < MODES; ++m) {
        const EncodeMode& mode = EXAMPLE_MODES[m];
        SCOPED_TRACE(mode.name);
        const EncodedExample file = encode_example_file(mode, std::string("api_") + mode.name);
        zelto_encoder_info info{};
        // The totals are read after the finish and before the destroy, which ends the handle. The
        // collected output belongs to the test and outlives it.
        ASSERT_EQ(zelto_encoder_get_info(encoders[m], &info), ZELTO_OK);
        zelto_encoder_destroy(encoders[m]);

        EXPECT_TRUE(out[m].side_info == file.side_info);
        EXPECT_TRUE(out[m].low_band == file.low_band);
        EXPECT_EQ(info.low_band_rate_hz, file.rate);
        EXPECT_EQ(info.channels, 2);
        EXPECT_EQ(info.side_info_bytes, static_cast<long>(file.side_info.size()));
        EXPECT_EQ(info.low_band_frames, static_cast<int64_t>(file.low_band.size() / 2));
        // Blocks are counted in frames at the rate being coded, before any halving: 384 after
        // conversion to 32 kHz, 576 at 44100 Hz.
        EXPECT_EQ(info.block_frames, mode.resample != 0 ? 384 : 576);
        // The source length is brought to the coding rate, then divided into whole blocks; a
        // partial block does not count. For 44100 frames that is 32000 / 384 = 83 with conversion
        // and 44100 / 576 = 76 without. Multiplying before dividing keeps the rate ratio from
        // being truncated to 0.
        EXPECT_EQ(info.blocks, static_cast<long>(frames * (mode.resample != 0 ? 32000 : 44100) /
                                                 44100 / static_cast<size_t>(info.block_frames)));
    }
}

TEST(ZeltoEncoderApi, RefusesSettingsWithAStatus) {
    struct Case {
        zelto_encoder_settings settings;
        int expected;
        // For refused settings this is 0 and is not compared, as the loop moves on before asking
        // for the info.
        int low_band_rate_hz;
    };
    // The accepted rows show how the low-band rate follows: conversion first sets the rate to
    // 32000, then half rate halves it, while a band from 0 up keeps it. So 48000 converted at half
    // rate gives 16000, and 44100 converted with band 3 gives 32000. Unlike the stream encoder,
    // this interface refuses 32001.
    const Case cases[] = {
        {settings_of(44100, 2, -1, 0), ZELTO_OK, 22050},
        {settings_of(48000, 1, 0, 0), ZELTO_OK, 48000},
        {settings_of(32000, 2, 7, 0), ZELTO_OK, 32000},
        {settings_of(48000, 2, -1, 1), ZELTO_OK, 16000},
        {settings_of(44100, 1, 3, 1), ZELTO_OK, 32000},
        {settings_of(44101, 2, -1, 0), ZELTO_UNSUPPORTED_FORMAT, 0}, // named rates only
        {settings_of(32001, 2, -1, 0), ZELTO_UNSUPPORTED_FORMAT, 0},
        {settings_of(22050, 2, -1, 0), ZELTO_UNSUPPORTED_FORMAT, 0},
        {settings_of(44100, 0, -1, 0), ZELTO_UNSUPPORTED_FORMAT, 0},
        {settings_of(44100, 3, -1, 0), ZELTO_UNSUPPORTED_FORMAT, 0},
        {settings_of(44100, 2, 8, 0), ZELTO_BAD_ARGUMENT, 0},
        {settings_of(44100, 2, -2, 0), ZELTO_BAD_ARGUMENT, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.settings.sample_rate_hz << " Hz, " << c.settings.channels
                     << " channels, band " << c.settings.band << ", resample "
                     << c.settings.resample_to_32k);
        zelto_encoder* encoder =
            reinterpret_cast<zelto_encoder*>(&encoder); // must become NULL on failure
        // Both callbacks are null here, and valid settings must still give a handle.
        EXPECT_EQ(zelto_encoder_create(&encoder, &c.settings, nullptr, nullptr, nullptr),
                  c.expected);
        if (c.expected != ZELTO_OK) {
            EXPECT_EQ(encoder, nullptr);
            // A refused create gives no handle, so there is nothing to query or destroy.
            continue;
        }
        zelto_encoder_info info{};
        ASSERT_EQ(zelto_encoder_get_info(encoder, &info), ZELTO_OK);
        EXPECT_EQ(info.low_band_rate_hz, c.low_band_rate_hz);
        zelto_encoder_destroy(encoder);
    }
    const zelto_encoder_settings s = settings_of(44100, 2, -1, 0);
    zelto_encoder* encoder = nullptr;
    EXPECT_EQ(zelto_encoder_create(nullptr, &s, nullptr, nullptr, nullptr), ZELTO_BAD_ARGUMENT);
    EXPECT_EQ(zelto_encoder_create(&encoder, nullptr, nullptr, nullptr, nullptr),
              ZELTO_BAD_ARGUMENT);
    EXPECT_EQ(encoder, nullptr);
    EXPECT_EQ(zelto_encoder_push(nullptr, nullptr, 0), ZELTO_BAD_ARGUMENT);
    EXPECT_EQ(zelto_encoder_finish(nullptr), ZELTO_BAD_ARGUMENT);
    // Destroying a null handle must simply return; there is no status to check.
    zelto_encoder_destroy(nullptr);
}

TEST(ZeltoEncoderApi, AStoppedOrFinishedStreamTakesNoMore) {
    // 4096 stereo frames hold seven whole blocks of 576, enough for packets to come out during the
    // push itself. The stopping case depends on that.
    const std::vector<int16_t> silence(2 * 4096, 0);
    const zelto_encoder_settings s = settings_of(44100, 2, -1, 0);
    for (const bool stop : {true, false}) {
        SCOPED_TRACE(stop ? "stopped by the callback" : "finished");
        Output out;
        out.stop = stop;
        zelto_encoder* encoder = nullptr;
        ASSERT_EQ(zelto_encoder_create(&encoder, &s, take_low_band, take_packet, &out), ZELTO_OK);
        // The refused argument must leave the stream open, or the next push could not give the
        // statuses expected of it.
        EXPECT_EQ(zelto_encoder_push(encoder, nullptr, 1), ZELTO_BAD_ARGUMENT);
        EXPECT_EQ(zelto_encoder_push(encoder, silence.data(), 4096),
                  stop ? ZELTO_OUTPUT_REFUSED : ZELTO_OK);
        // A stopped stream has already ended, so a finish is expected to succeed only in the other
        // case.
        if (!stop) {
            EXPECT_EQ(zelto_encoder_finish(encoder), ZELTO_OK);
        }
        const size_t packet_bytes = out.side_info.size();
        // Shows that the packet callback really ran, so the unchanged size checked below means
        // something.
        EXPECT_GT(packet_bytes, 0u);
        EXPECT_EQ(zelto_encoder_push(encoder, silence.data(), 4096), ZELTO_BAD_STATE);
        // Even an empty push is refused once the stream has ended.
        EXPECT_EQ(zelto_encoder_push(encoder, silence.data(), 0), ZELTO_BAD_STATE);
        EXPECT_EQ(zelto_encoder_finish(encoder), ZELTO_BAD_STATE);
        EXPECT_EQ(out.side_info.size(), packet_bytes);
        // The handle still has to be released after either kind of end.
        zelto_encoder_destroy(encoder);
    }
}

} // namespace
