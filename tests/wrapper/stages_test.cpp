// zeltolame's own combine stage: the status it returns for each way a
// combining run ends, and what it prints where (the combiner's messages and
// the failure on standard error, the statistics on standard output).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "wrapper/zeltolame.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::FILE* file_with(const Bytes& bytes) {
    std::FILE* file = std::tmpfile();
    if (file == nullptr) return nullptr;
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::rewind(file);
    return file;
}

// A configuration packet (one channel, no band, blocks of 576) and change
// packets in sequence behind it, enough for every frame of the fixture.
Bytes side_info_stream() {
    Bytes stream = {0xD6, 0x53, 0xD6, 0xFD, 0x07, 0x01, 0x00};
    for (int i = 0; i < 3000; ++i) {
        const int sequence = (i + 1) % 3;
        stream.insert(stream.end(), {std::uint8_t(sequence << 6 | 3), 0x00, 0x00});
    }
    return stream;
}

// `text` is `pattern`, with a trailing '#' in the pattern matching a
// positive count and its newline.
bool matches(const std::string& text, const std::string& pattern) {
    if (pattern.empty() || pattern.back() != '#') return text == pattern;
    const std::string head = pattern.substr(0, pattern.size() - 1);
    if (text.compare(0, head.size(), head) != 0 || text.size() < head.size() + 2) return false;
    const std::string count = text.substr(head.size(), text.size() - head.size() - 1);
    return text.back() == '\n' && count[0] != '0' &&
           count.find_first_not_of("0123456789") == std::string::npos;
}

TEST(ZeltolameStages, CombineGivesItsStatusAndPrintsWhatTheProgramSays) {
    const Bytes mp3 = read_file(ZELTO_TEST_DATA_DIR "/mp3/mpeg1_joint_128.mp3");
    ASSERT_GT(mp3.size(), 4000u);
    Bytes interrupted(mp3.begin(), mp3.begin() + long(mp3.size() / 2));
    interrupted.insert(interrupted.end(), 300, 0x00);
    interrupted.insert(interrupted.end(), mp3.begin() + long(mp3.size() / 2), mp3.end());
    const Bytes good = side_info_stream();
    Bytes out_of_sequence(good.begin(), good.begin() + 7);
    out_of_sequence.push_back(0x83); // sequence 2 where 1 is due

    struct Case {
        const char* what;
        Bytes mp3;
        Bytes side_info;
        zelto_status status;
        std::string err; // all of standard error; a trailing '#' stands for a frame count
        bool frames;     // the statistics count some frames
    };
    const Case cases[] = {
        {"whole stream", mp3, good, ZELTO_OK, "", true},
        {"a packet out of sequence", mp3, out_of_sequence, ZELTO_OK,
         "Error in the Zelto bitstream (83, 1)\n", true},
        {"no Layer III frame", Bytes(1000, 0x00), good, ZELTO_MP3_NO_LAYER3,
         "The MP3 stream holds no Layer III frame\n", false},
        {"bytes that are not a frame", interrupted, good, ZELTO_MP3_INVALID_FRAME,
         "The MP3 stream holds bytes that are not a Layer III frame after frame #", true},
    };
    const PipelineStages stages = zelto_stages();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::FILE* in = file_with(c.mp3);
        std::FILE* side_info = file_with(c.side_info);
        std::FILE* output = std::tmpfile();
        ASSERT_TRUE(in != nullptr && side_info != nullptr && output != nullptr);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const zelto_status status =
            stages.combine(in, side_info, output, stdout, true, LowBandFacts{});
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string out = testing::internal::GetCapturedStdout();
        std::fclose(output);
        std::fclose(side_info);
        std::fclose(in);
        EXPECT_EQ(status, c.status);
        EXPECT_TRUE(matches(err, c.err)) << err;
        // Fourteen histogram lines and the average, whatever the outcome.
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 15) << out;
        EXPECT_EQ(out.rfind("average: "), out.rfind('\n', out.size() - 2) + 1) << out;
        EXPECT_EQ(out.find("average: 0.0 kbps") == std::string::npos, c.frames) << out;
    }
}

} // namespace
