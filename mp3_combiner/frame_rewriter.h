#pragma once
// Writing one combined Layer III frame: the frame's header and side
// information, the rest of its main data, its side-info packets, and the
// spare bytes (the slack) that the next frame's main data starts in.

#include <array>
#include <cstdint>
#include <cstdio>

#include "mp3_combiner/combine_messages.h"

// Fill byte of spare room that no main data and no packet occupies.
inline constexpr std::uint8_t FILL_BYTE = 0x55;

// What the rewriter needs of the frame the parser has just read.
struct Mp3FrameView {
    int version = 10;                              // 10 MPEG-1, 20 MPEG-2, 25 MPEG-2.5
    int sample_rate = 44100;                       // Hz
    std::array<std::uint8_t, 4> header{};          // the four header bytes as read
    const std::uint8_t* side_info_bytes = nullptr; // side_info_length bytes
    int side_info_length = 0;                      // 32, 17 or 9
};

// Frames written per bit-rate index (1..14 used).
struct BitrateHistogram {
    std::array<unsigned long, 16> counts{};
};

// Choice of a frame's bit rate for a frame that must hold `need` bytes.
struct BitrateChoice {
    int index = 14;       // bit-rate index 1..14
    int padding = 0;      // padding bit
    int frame_length = 0; // bytes, padding included
    bool fits = false;    // false: even index 14 with padding is too small
};

// Frame size in bytes without padding for bit-rate index 1..14.
int frame_size(int version, int sample_rate, int bitrate_index);

// The first index whose frame, padded or not, holds `need` bytes; the padding
// bit is set only when the unpadded frame is exactly one byte short. When
// none fits: index 14, padding 1, fits false.
BitrateChoice choose_bitrate(int version, int sample_rate, int need);

// The header as written: protection bit set (no CRC), bit-rate index and
// padding bit replaced; sample-rate index, private bit, mode and the rest as
// read.
std::array<std::uint8_t, 4> rewrite_header(const std::array<std::uint8_t, 4>& header,
                                           const BitrateChoice& choice);

// Copies the side information to `out` (side_info_length bytes) with
// main_data_begin replaced by `main_data_begin` (below 512 for MPEG-1, below
// 256 otherwise); every other bit is unchanged.
void rewrite_side_info(const Mp3FrameView& frame, int main_data_begin, std::uint8_t* out);

// Where combined bytes go: a file, or nowhere when only their count and
// CRC are wanted (the dry run that lays the frames out before the header
// frame is written). The rewriter's warnings go to `messages`; none keeps
// the run quiet.
struct ByteSink {
    std::FILE* file = nullptr;
    const SampleMessages* messages = nullptr;
    std::uint64_t bytes = 0; // written so far
    std::uint16_t crc = 0;   // lame_crc16 of the bytes written, when counted
    bool counts_crc = false;
};

// Writes `count` bytes to the sink, counting them.
void sink_write(ByteSink& sink, const std::uint8_t* bytes, int count);

// Writes `count` (>= 0) fill bytes to `output`.
void write_fill(std::FILE* output, int count);
void write_fill(ByteSink& sink, int count);

// Writes one frame: first the previous frame's `slack` bytes (the start of
// this frame's main data, then of its packets, then fill), then the header
// and the side information with main_data_begin = slack, then the rest of
// the main data and the packets. The bit rate is the smallest that holds the
// frame; when even the largest cannot, this frame's packets not yet written
// are dropped, and if that is still not enough, the end of its main data,
// each with a warning to the sink's messages ("Warning! Dropping Zelto bits
// (too big bitrate)", "WARNING! Dropping MP3 bits (too big bitrate)").
// Counts the bit-rate index in `histogram` and returns the new slack (the
// spare bytes at the end of the frame, which the next frame's
// main_data_begin points to).
int write_combined_frame(const Mp3FrameView& frame, ByteSink& sink, const std::uint8_t* main_data,
                         int main_length, const std::uint8_t* packets, int packet_length, int slack,
                         BitrateHistogram& histogram);
