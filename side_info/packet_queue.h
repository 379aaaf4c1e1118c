// Side-info bytes pushed by a caller, read packet by packet as the decoder
// core asks for them at each block start (the form of its reader callback).
// The bytes are kept until read; a packet is read with the stream reader's
// in-memory form, so a queue and a file holding the same bytes give the same
// packets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "side_info/band_params.h"

struct PacketQueue {
    std::vector<std::uint8_t> bytes;
    std::size_t read = 0; // first byte not yet read
    // Once a block found the queue empty, every later block does too (as a
    // file read past its end); off, bytes pushed later are read again.
    bool end_is_final = false;
    bool ended = false;
};

// Empties the queue.
void packet_queue_init(PacketQueue& queue, bool end_is_final);

// Appends `count` bytes.
void packet_queue_push(PacketQueue& queue, const std::uint8_t* bytes, std::size_t count);

// Bytes pushed and not yet read.
std::size_t packet_queue_size(const PacketQueue& queue);

// StreamDecoderRead over a PacketQueue: STREAM_PACKET_ENDED when the queue
// is empty, else what read_side_info gives (a packet cut short by the end
// of the bytes reads as a file's last packet does).
int packet_queue_read(void* queue, BandParams& params);
