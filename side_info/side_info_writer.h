// The side-info stream writer: one BandParams record in, one packet out.
#pragma once

#include <cstdio>

#include "side_info/band_params.h"
#include "side_info/bit_writer.h"

// Appends one packet for `params` to `stream`: a configuration packet when
// `configuration` is nonzero, a change packet otherwise. The first packet of a
// stream must be a configuration packet; change packets code against the
// writer's memory (the prev_* fields and packet_counter of `params`), which
// only a configuration packet fills in.
//
// Levels are code units, 0 .. L - 1 with L = 48, 96, 192 for quantization
// 0, 1, 2; larger values are sent as L - 1. A change packet also clamps
// tone_level and band_level of `params` to L - 1 in place; a configuration
// packet leaves them untouched and clamps only its copies in prev_*. Only the
// record's two channels and eight bands are ever coded, whatever channels
// and band_count hold.
//
// Returns 0, or -1 when a configuration packet is refused because
// quantization is outside 0..2 (a message goes to standard error; nothing is
// written and `params` is not touched). A change packet with such a
// quantization is refused the same way but silently, since its configuration
// packet has already been reported.
// A byte the stream refuses cuts the packet there without a report.
//
// When `bytes_written` is non-null, the packet's full length in bytes is added
// to *bytes_written (also for a packet the stream cut short).
int write_side_info(std::FILE* stream, BandParams& params, int configuration,
                    long* bytes_written = nullptr);

// The packet write_side_info appends, built in `packet` instead (cleared
// first; its first packet_bytes(packet) bytes are the packet) with the same
// changes to `params`. Returns the packet's length in bytes, at most
// PACKET_ASSEMBLY_BYTES, or -1 when it is refused (quantization outside 0..2;
// `params` is not touched), without a message.
int pack_side_info(BandParams& params, int configuration, PacketBitWriter& packet);

// The level quantizer of the encoder: floor(f * x + 0.5) with f = 0.5, 1, 2
// for mode 0, 1, 2; any other mode returns -1. Mode 0 matches quantization 0.
int quantize_level(double x, int mode);
