// Finding the Layer III frames of a byte stream read once from start to end
// (a file or a pipe, or bytes a caller hands over in pieces): a leading
// ID3v2 tag is skipped, bytes that are no frame are passed over up to the
// next frame of the stream, and the walk ends where no frame follows (the
// end, or an ID3v1 tag and what follows).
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
// hands on each frame once it is there; or, without a descriptor, appended
// by the caller.
struct ByteInput {
    int fd = -1;        // -1: the bytes are appended (frame_walker_append)
    bool ended = false; // the last read returned 0 or failed; or the caller said so
    bool failed = false;
    bool starved = false; // appended bytes ran out before the end was said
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
    // Where a walk over appended bytes stopped for more of them.
    long tag_left = -1;     // bytes of the leading tag still to skip; -1 not yet measured
    bool in_gap = false;    // between frames, searching for the next one
    long long gap_from = 0; // offset where that search began
};

// What frame_walker_next gives when the appended bytes end inside what it
// needs: call again once more are appended (or the end is said).
inline constexpr long FRAME_WALKER_NEED_MORE = -1;

// Starts a walk over `fd` (not closed by the walker), or with fd -1 over
// bytes the caller appends.
void frame_walker_init(FrameWalker& walker, int fd, bool search_first);

// Appends `count` bytes to a walk without a descriptor (frames handed out
// before are no longer valid); frame_walker_end says no more will come.
void frame_walker_append(FrameWalker& walker, const std::uint8_t* bytes, std::size_t count);
void frame_walker_end(FrameWalker& walker);

// The next frame: its bytes at *frame (valid until the next call), and its
// length; 0 when the stream has no more frames. A frame cut short by the end
// of the stream ends the walk. Over appended bytes, FRAME_WALKER_NEED_MORE
// when they ran out first; the walk then goes on where it stopped, so the
// frames found do not depend on how the bytes were divided.
long frame_walker_next(FrameWalker& walker, const std::uint8_t** frame);
