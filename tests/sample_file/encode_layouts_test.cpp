// The encoder end to end on the layouts people's tools write: a 24-bit, a
// 32-bit and a float source give the same low band and side info as the
// same source converted to 16 bits by the reader's rule (which is ffmpeg's
// conversion: integers by their top 16 bits, floats scaled by 32768,
// rounded and clipped).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "sample_file/sample_file.h"

#include "tests/sample_file/sample_test_files.h"

namespace {

using namespace sample_test;

const std::string ZELTOCODEC = std::string(ZELTO_BINARY_DIR) + "/codec_tool/zeltocodec";

bool run(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

TEST(EncodeLayouts, WideSourcesEncodeAsTheir16BitConversion) {
    if (!run("command -v sox >/dev/null 2>&1 && command -v ffmpeg >/dev/null 2>&1")) {
        GTEST_SKIP() << "sox or ffmpeg is not installed";
    }
    const std::string dir = std::filesystem::path(temp_path("layouts", "x")).parent_path().string();
    const std::string source = dir + "/source.wav";
    ASSERT_TRUE(run("sox -V1 -D -n -r 44100 -c 2 -b 32 -e floating-point '" + source +
                    "' synth 0.5 sine 440 sine 9000 vol 0.7 2>/dev/null"));
    struct Case {
        const char* layout;
        const char* codec;
    };
    const Case cases[] = {
        {"24-bit PCM", "pcm_s24le"},
        {"32-bit PCM", "pcm_s32le"},
        {"32-bit float", "pcm_f32le"},
        {"64-bit float", "pcm_f64le"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        const std::string wide = dir + "/wide.wav";
        const std::string narrow = dir + "/narrow.wav";
        ASSERT_TRUE(run("ffmpeg -v error -y -i '" + source + "' -c:a " + c.codec + " '" + wide + "'"));
        ASSERT_TRUE(run("ffmpeg -v error -y -i '" + wide + "' -c:a pcm_s16le '" + narrow + "'"));
        for (const std::string& in : {wide, narrow}) {
            const std::string stem = in == wide ? "/wide" : "/narrow";
            ASSERT_TRUE(run("'" + ZELTOCODEC + "' -e '" + in + "' '" + dir + stem + "_low.wav' '" +
                            dir + stem + "_side.zt' 2>/dev/null"));
        }
        EXPECT_EQ(read_file(dir + "/wide_low.wav"), read_file(dir + "/narrow_low.wav"));
        const Bytes side = read_file(dir + "/wide_side.zt");
        EXPECT_FALSE(side.empty());
        EXPECT_EQ(side, read_file(dir + "/narrow_side.zt"));
    }
}

// A low band on a pipe cannot have its sizes patched at the end: the
// encoder and the decoder say so and end with status 1, as ever.
TEST(EncodeLayouts, LowBandOnAPipeEndsWithTheFooterMessage) {
    const std::string dir = std::filesystem::path(temp_path("layouts", "x")).parent_path().string();
    const std::string source = dir + "/pipe_source.wav";
    std::FILE* file = std::fopen(source.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    SampleWriter writer;
    ASSERT_EQ(sample_writer_open(writer, file, WAV_S16, 1, 32000, -1), ZELTO_OK);
    std::vector<int16_t> samples(32000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t((i * 7919) % 20000) - 10000;
    ASSERT_EQ(sample_write_16(writer, samples.data(), int(samples.size())), ZELTO_OK);
    ASSERT_EQ(sample_writer_finish(writer, false), ZELTO_OK);
    std::fclose(file);
    const std::string low = dir + "/pipe_low.wav";
    const std::string side = dir + "/pipe_side.zt";
    ASSERT_TRUE(
        run("'" + ZELTOCODEC + "' -e '" + source + "' '" + low + "' '" + side + "' 2>/dev/null"));
    const std::string expected = "Couldn't write RIFF WAV size properly\n"
                                 "Couldn't write file footer. Exiting.\n";
    for (const std::string& mode : {"-e '" + source + "' /dev/stdout '" + dir + "/unused.zt'",
                                    "-d '" + low + "' /dev/stdout '" + side + "'"}) {
        SCOPED_TRACE(mode);
        ASSERT_TRUE(run("('" + ZELTOCODEC + "' " + mode + " 2>'" + dir + "/err'; echo $? >'" + dir +
                        "/status') | cat >/dev/null"));
        const Bytes status = read_file(dir + "/status");
        EXPECT_EQ(std::string(status.begin(), status.end()), "1\n");
        const Bytes err = read_file(dir + "/err");
        const std::string messages(err.begin(), err.end());
        ASSERT_GE(messages.size(), expected.size()) << messages;
        EXPECT_EQ(messages.substr(messages.size() - expected.size()), expected) << messages;
    }
}

} // namespace
