// The encoder end to end on the layouts people's tools write: a 24-bit, a
// 32-bit and a float source give the same low band and side info as the
// same source converted to 16 bits by the reader's rule (which is ffmpeg's
// conversion: integers by their top 16 bits, floats scaled by 32768,
// rounded and clipped).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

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

} // namespace
