// Finding the Layer III frames of a byte stream read once from start to end
// (a file or a pipe): a leading ID3v2 tag is skipped, bytes that are no
// frame are passed over up to the next frame of the stream, and the walk
// ends where no frame follows (the end, or an ID3v1 tag and what follows).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The length in bytes of the Layer III frame whose header is `h`; 0 when `h`
// is no valid header or one of free format.
long layer3_frame_length(const std::uint8_t h[4]);

// What a frame header says.
struct FrameHeader {
    int version = 0;         // the version bits: 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    int sample_rate_hz = 0;
    int channels = 0;        // 1 for single-channel mode, else 2
    int samples_per_frame = 0; // 1152 (MPEG-1) or 576
    int crc_bytes = 0;       // 2 when the header is followed by a CRC
    int side_info_bytes = 0; // 17 or 32 (MPEG-1), 9 or 17
    long length = 0;         // of the whole frame
};

// Reads a header; false when `h` is no valid Layer III header.
bool parse_frame_header(const std::uint8_t h[4], FrameHeader& header);

// The bytes of the stream, read with read(2) as they come, so that a pipe
// hands on each frame once it is there.
struct ByteInput {
    int fd = -1;
    bool ended = false; // the last read returned 0 or failed
    bool failed = false;
    std::vector<std::uint8_t> buffer;
    std::size_t start = 0; // first byte not yet consumed
    std::size_t end = 0;   // past the last byte read
};

struct FrameWalker {
    ByteInput input;
    // The first frame may follow bytes that are no frame (a live stream
    // joined in the middle); otherwise it must stand at the start.
    bool search_first = false;
    bool started = false;
    std::uint8_t first_header[4] = {};
    long gaps = 0;          // runs of bytes between frames that are no frame
    long skipped_bytes = 0; // bytes in them
    long long offset = 0;   // stream offset of input.start
};

// Starts a walk over `fd` (not closed by the walker).
void frame_walker_init(FrameWalker& walker, int fd, bool search_first);

// The next frame: its bytes at *frame (valid until the next call), and its
// length; 0 when the stream has no more frames. A frame cut short by the end
// of the stream ends the walk.
long frame_walker_next(FrameWalker& walker, const std::uint8_t** frame);
