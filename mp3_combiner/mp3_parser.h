#pragma once
// MPEG audio Layer III frame parser (MPEG-1, MPEG-2 and MPEG-2.5). Reads one
// frame per call from a caller-supplied byte source and walks its main data
// the way a decoder does (scale factors, Huffman code words), so that the
// copy tap on `main_data` ends up holding exactly the frame's part2_3_length
// bits. Values are not dequantised, CRCs are not checked, and there is no
// search for a lost sync word.
//
// The main data of a frame may start up to 511 bytes (main_data_begin)
// before its own payload, so those bytes stay in a ring of MP3_RING_SIZE
// bytes across calls. When the unread rest of a frame's payload would not fit
// the ring, bytes that lie further back than any later main_data_begin can
// reach are skipped in the source instead of being loaded: memory stays
// fixed and no reachable byte is lost.
//
// Calling order: mp3_open, then per frame
// bits_copy_start(stream->main_data, ...), mp3_read_frame, bits_copy_end;
// finally mp3_close.

#include <array>
#include <cstddef>
#include <cstdint>

#include "mp3_combiner/bit_reader.h"
#include "zelto/zelto_defines.h"

inline constexpr std::uint32_t MP3_STREAM_MAGIC = 0xDEC0DE13u;
inline constexpr int MP3_RING_SIZE = 1024;
inline constexpr int MP3_MAX_SIDE_INFO = 32;

// Values of Mp3Stream::status.
inline constexpr int MP3_STATUS_NEW = 0;
inline constexpr int MP3_STATUS_HEADER_READ = 1;
inline constexpr int MP3_STATUS_PARSED = 2;
inline constexpr int MP3_STATUS_STOPPED = 3;

using Mp3AllocateFn = void* (*)(std::size_t size);
using Mp3ReleaseFn = void (*)(void* block);

// Where a stream takes its memory from and gives it back to: the record and
// its ring, both allocated by mp3_open and released by mp3_close.
struct Mp3Allocator {
    Mp3AllocateFn allocate = nullptr;
    Mp3ReleaseFn release = nullptr;
};

// Side information of one granule and channel (the standard's names).
struct Mp3GranuleChannel {
    int part2_3_length = 0;
    int big_values = 0;
    int global_gain = 0;
    int scalefac_compress = 0;
    int window_switching_flag = 0;
    int block_type = 0;
    int mixed_block_flag = 0;
    std::array<int, 3> table_select{};
    std::array<int, 3> subblock_gain{};
    int region0_count = 0;
    int region1_count = 0;
    int preflag = 0;
    int scalefac_scale = 0;
    int count1table_select = 0;
    // Bits the decoded code words ran past (> 0) or fell short of (< 0)
    // part2_3_length before the fix-up; 0 for a well-formed granule.
    int fixup_bits = 0;
};

struct Mp3Stream {
    std::uint32_t magic = 0;
    Mp3Allocator allocator;
    Mp3ReadFn read_fn = nullptr;
    void* read_context = nullptr;
    int status = MP3_STATUS_NEW;
    std::array<std::uint8_t, 4> header{}; // as read
    int version = 0;                      // 10 MPEG-1, 20 MPEG-2, 25 MPEG-2.5
    int layer = 0;                        // 3
    int bitrate = 0;                      // kbit/s
    int sample_rate = 0;                  // Hz
    int channels = 0;                     // 1 or 2

    int main_data_begin = 0;
    std::array<std::array<int, 4>, 2> scfsi{};                 // [channel][group]
    std::array<std::array<Mp3GranuleChannel, 2>, 2> granule{}; // [granule][channel]

    std::array<std::uint8_t, MP3_MAX_SIDE_INFO> side_info_bytes{};
    int side_info_length = 0; // 32, 17 or 9

    // Scale factors, kept from frame to frame (granule 1 of MPEG-1 reuses the
    // granule-0 values of the groups its scfsi bits name).
    std::array<std::array<int, 22>, 2> scalefac_long{};                 // [ch][band]
    std::array<std::array<std::array<int, 3>, 13>, 2> scalefac_short{}; // [ch][band][window]

    BitReader main_data; // over the payload bytes of the stream
};

// A new stream on `read_fn` (status 0, a ring of MP3_RING_SIZE bytes) whose
// memory comes from `allocator`, or nullptr when `read_fn` is null, either
// of the allocator's functions is missing or an allocation fails (nothing
// is then left allocated).
Mp3Stream* mp3_open(Mp3ReadFn read_fn, void* context, Mp3Allocator allocator);

// Releases the stream and its ring through the stream's allocator; a null
// stream or a wrong magic is ignored.
void mp3_close(Mp3Stream* stream);

// Reads and parses the next frame. Returns
//  - ZELTO_OK: `header`, `version`, `sample_rate`, `side_info_bytes`,
//    `side_info_length` and the side-information fields describe the frame;
//  - ZELTO_MP3_ENDED when the header, the CRC, the side information or the
//    rest of the previous frame cannot be read in full;
//  - ZELTO_MP3_INVALID_FRAME for a bad header or bad side information (free
//    format, a layer other than III, big_values above 288, window switching
//    with block_type 0; the stream then stays stopped), for main data out of
//    reach, main data ending inside a code word, or a fix-up beyond the bit
//    window (the next call goes on with the next frame);
//  - ZELTO_BAD_ARGUMENT for a null stream or a wrong magic.
zelto_status mp3_read_frame(Mp3Stream* stream);
