// combine_streams on an arbitrary MP3 stream and side-info stream: the first
// two bytes give the length of the MP3 part, the rest is the side info; the
// low bit of the first byte asks for no header frame. What it writes must
// be a well-formed run of frames, the header frame first when there is one,
// its counts those of the frames behind it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "mp3_combiner/combine_streams.h"
#include "tests/mp3_combiner/combiner_mp3_walk.h"
#include "tools/fuzz/fuzz_input.h"

namespace {

// The combined output is nothing but whole frames, each main_data_begin
// pointing into the payload of the frames before it, in stream order. The
// walker is the tests' own, written apart from the parser.
bool well_formed(const uint8_t* data, size_t size, const CombineOutcome& outcome) {
    const combiner_test::Bytes file(data, data + size);
    combiner_test::WalkedStream walked = combiner_test::walk_frames(file, 0);
    const unsigned long frames = outcome.frames_written;
    if (walked.frames.size() != frames + (outcome.header_frame ? 1 : 0) || walked.end != size)
        return false;
    if (outcome.header_frame) {
        const combiner_test::HeaderFrameView header =
            combiner_test::read_header_frame(file, walked);
        if (!header.found || header.frames != frames || header.bytes != size ||
            header.music_crc != header.computed_music_crc ||
            header.tag_crc != header.computed_tag_crc)
            return false;
        walked = combiner_test::walk_frames(file, std::size_t(walked.frames[0].length));
    }
    std::size_t previous_start = 0;
    for (const combiner_test::WalkedFrame& f : walked.frames) {
        if (size_t(f.main_data_begin) > f.payload_start || f.main_start < previous_start)
            return false;
        previous_start = f.main_start;
    }
    return frames == 0 || walked.frames[0].main_data_begin == 0;
}

bool has_tag(const uint8_t* data, size_t size) {
    const bool leading = size >= 3 && data[0] == 'I' && data[1] == 'D' && data[2] == '3';
    const bool trailing = size >= 128 && data[size - 128] == 'T' && data[size - 127] == 'A' &&
                          data[size - 126] == 'G';
    return leading || trailing;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    size_t mp3_size = size_t(data[0]) << 8 | data[1];
    data += 2;
    size -= 2;
    if (mp3_size > size) mp3_size = size;
    std::FILE* mp3 = open_fuzz_input(data, mp3_size);
    std::FILE* side_info = open_fuzz_input(data + mp3_size, size - mp3_size);
    char* written = nullptr;
    size_t written_size = 0;
    std::FILE* output = open_memstream(&written, &written_size);
    if (mp3 != nullptr && side_info != nullptr && output != nullptr) {
        CombineSettings settings;
        settings.header_frame = (data[-2] & 1) == 0;
        CombineOutcome outcome;
        combine_streams(mp3, side_info, output, settings, outcome);
        std::fclose(output);
        output = nullptr;
        // Tags are copied around the frames; without them the output is
        // nothing but the frames written.
        if (!has_tag(data, mp3_size) &&
            !well_formed(reinterpret_cast<const uint8_t*>(written), written_size, outcome))
            __builtin_trap();
    }
    if (mp3 != nullptr) std::fclose(mp3);
    if (side_info != nullptr) std::fclose(side_info);
    if (output != nullptr) std::fclose(output);
    std::free(written);
    return 0;
}
