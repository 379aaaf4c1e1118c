// Finding the frames of a stream again after bytes that are no frame.
#pragma once

#include <cstdint>
#include <cstdio>

// The first offset at or after `from` in `file` where a Layer III frame
// header of the same MPEG version and sample rate as `like` (a header of the
// stream) starts, and where another such header, the end of the file or an
// ID3v1 tag follows at the end of that frame; -1 when there is none. A lone
// sync pattern inside the bytes is not taken for a frame. Moves the file's
// position.
long find_next_frame(std::FILE* file, long from, const std::uint8_t like[4]);

// The length in bytes of the Layer III frame whose header is `h`; 0 when `h`
// is no valid header or one of free format.
long layer3_frame_length(const std::uint8_t h[4]);

// A byte source for the frame parser over the frames of a file that passes
// over bytes that are no frame: at each frame's end it checks that a frame
// of the stream starts there and, if not, moves on to the next one
// (find_next_frame). The parser so sees the frames end to end, and the bit
// reservoir they share stays intact across the gap.
struct FrameSource {
    std::FILE* file = nullptr;
    long position = 0;            // file offset of the next byte handed out
    long frame_end = 0;           // where the current frame ends, -1 before the first
    long frame_start = -1;        // file offset of the frame most recently entered
    std::uint8_t first_header[4] = {};
    long gaps = 0;                // runs of bytes passed over
    long skipped_bytes = 0;       // bytes in them
};

// Starts `source` at `offset` of `file`.
void frame_source_init(FrameSource& source, std::FILE* file, long offset);

// The parser's read function (context: a FrameSource): copies `count` bytes,
// or skips them when `buffer` is null; returns how many it could.
int frame_source_read(void* context, std::uint8_t* buffer, int count);
