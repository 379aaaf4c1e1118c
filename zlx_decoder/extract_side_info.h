// Taking the side-info stream out of the frames of a .zlx file, one frame at
// a time as they come.
//
// Each frame's main data starts main_data_begin bytes before its payload
// (what follows its side information, laid end to end with the other
// frames' payloads) and is as long as the part2_3_length of its granules
// say; the bytes from its end to where the next frame's main data begins
// are the frame's ancillary data, where the combiner put its packets. No
// Huffman code word is decoded.
#pragma once

#include <cstdint>
#include <vector>

#include "zlx_decoder/frame_sync.h"
#include "zlx_decoder/packet_splitter.h"

// Payload bytes of the latest frames. A frame's ancillary data reaches back
// at most main_data_begin (511) bytes before the next frame's payload, and
// one frame's payload is below 2 KB.
inline constexpr long EXTRACT_PAYLOAD_RING = 8192;

struct SideInfoExtractor {
    PacketSplitter splitter;
    std::uint8_t ring[EXTRACT_PAYLOAD_RING];
    long ring_end = 0;           // payload offset just past the newest byte held
    long previous_main_end = -1; // where the last frame's main data ended (negative: before the first byte)
    long frames = 0;
};

void side_info_extractor_init(SideInfoExtractor& extractor);

// From the side information at `side` of a frame with header `h`:
// main_data_begin, and the bits of main data (the sum of part2_3_length
// over its granules and channels).
void read_side_information(const std::uint8_t* side, const FrameHeader& h, long& main_data_begin,
                           long& main_bits);

// Takes one whole Layer III frame: appends to `out` the entries of the
// blocks of the frame before it (their ancillary data ends where this
// frame's main data begins).
void side_info_extractor_take(SideInfoExtractor& extractor, const std::uint8_t* frame,
                              long length, std::vector<std::uint8_t>& out);

// The stream is over: appends the entries of the last frame.
void side_info_extractor_finish(SideInfoExtractor& extractor, std::vector<std::uint8_t>& out);
