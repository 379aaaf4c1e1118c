// The side-info stream reader: one packet in, one BandParams record updated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "side_info/band_params.h"
#include "zelto/zelto_defines.h"

// Reads one packet, configuration or change, from `stream` into `params`.
// Start from a zeroed record; a stream is decodable only from a configuration
// packet on. After a read, levels are on the 0..191 scale (code units times
// level_step), tone positions are 0..127, transient is 0 or 1, and the bands
// from band_count to 7 are 0.
//
// Bytes the stream cannot supply (end of file, error) read as 0xFF, so a
// packet cut short decodes from all-ones bytes without an error, and a read
// at the end of the stream fails the sequence check.
//
// Returns ZELTO_OK (0) when a packet was read, ZELTO_PACKET_REJECTED when it
// was rejected:
//  - a broken sync sequence after 0xD6 (the bytes read so far are consumed);
//  - a change packet whose sequence number differs from packet_counter
//    (only its first byte is consumed);
//  - a change packet whose length field is 0, or read into a record whose
//    quantization is outside 0..2 (only its first byte consumed);
//  - a configuration packet whose length byte is below 5, whose quantization
//    is 3, or that announces more than two channels (the whole packet, as its
//    length byte gives it, is consumed).
// A rejected packet leaves the stream-carried fields and packet_counter of
// `params` as they were; reserved and config_length hold the rejected
// configuration packet's length byte when it got that far.
zelto_status read_side_info(std::FILE* stream, BandParams& params);

// Side info held in memory: `size` bytes at `data`, read from `position` on.
struct SideInfoBytes {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t position = 0; // the first byte not yet read
};

// As read_side_info, from `bytes` at its position, which moves past the bytes
// consumed: the same bytes give the same packets, results and consumption as
// a file holding them, and the end of `bytes` is the end of the stream.
zelto_status read_side_info_bytes(SideInfoBytes& bytes, BandParams& params);
