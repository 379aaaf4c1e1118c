#pragma once
// Bit reader over a byte source: bits most significant first, a ring of
// loaded bytes, a 64-bit window, payload bytes loaded only when needed, and a
// copy tap that records every bit really consumed.
//
// Bytes flow source -> ring -> window. `pending` counts the bytes that the
// owner has announced as readable but that are still in the source; the
// reader never asks the source for more than that, so it never reads into the
// next frame's header.

#include <cstdint>

#include "zelto/zelto_defines.h"

// Byte source. With a buffer: reads up to `count` bytes, returns how many
// (0 at the end of the data). With no buffer: skips `count` bytes forward and
// returns `count` (fewer means the skip failed).
using Mp3ReadFn = int (*)(void* context, std::uint8_t* buffer, int count);

struct BitReader {
    Mp3ReadFn read_fn = nullptr;
    void* read_context = nullptr;
    std::uint8_t* ring = nullptr;
    int ring_size = 0;        // a multiple of 4
    bool ring_owned = false;  // allocated by mp3_open, released by mp3_close
    int buffered = 0;         // ring bytes not yet taken into the window
    int position = 0;         // ring index of the oldest buffered byte
    std::uint64_t window = 0; // valid bits at the low end; the consumed bits
                              // above them are what push-back restores
    int window_bits = 0;
    int pending = 0; // announced bytes still in the source
    // Copy tap: on while `copy_buffer` is set; clears it itself when full.
    std::uint8_t* copy_buffer = nullptr;
    int copy_capacity = 0; // bytes
    int copy_byte = 0;
    int copy_bit = 0; // 0..7, next bit within copy_byte (0 = MSB)
};

// Prepares `reader` over `ring` (`ring_size` bytes; only a multiple of 4 of
// them is used). The reader starts empty with nothing pending and no tap.
void bits_init(BitReader& reader, Mp3ReadFn read_fn, void* context, std::uint8_t* ring,
               int ring_size);

// Reads `count` bits (1..32; 0 gives 0). When the data ends first, the bits
// that exist are returned followed by zero bits, and `*missing` (when given)
// receives how many were appended; otherwise it receives 0. Only real bits
// reach the copy tap.
std::uint32_t bits_read(BitReader& reader, int count, int* missing = nullptr);

// Makes the last `count` consumed bits readable again and moves the copy
// position back by as many. Returns ZELTO_OK, or ZELTO_BAD_ARGUMENT when
// `count` is negative or window_bits + count would exceed 64 (nothing
// changes then).
zelto_status bits_push_back(BitReader& reader, int count);

// Bits that can still be read: window, ring and pending bytes.
long bits_available(const BitReader& reader);

// Keeps only the newest `keep` unread bytes (whole bytes of the window, the
// ring, the pending bytes), skipping older pending bytes in the source.
// Returns ZELTO_OK; ZELTO_BAD_ARGUMENT when `keep` is negative or fewer than
// `keep` bytes are held (nothing changes then); ZELTO_MP3_ENDED when the
// source cannot skip the older bytes.
zelto_status bits_keep_newest(BitReader& reader, int keep);

// Loads pending bytes into the ring until none is pending or the ring is
// full. Returns ZELTO_OK, or ZELTO_MP3_ENDED when the source ended first.
zelto_status bits_load_pending(BitReader& reader);

// Clears `capacity` bytes of `buffer` and starts the copy tap at its bit 0.
void bits_copy_start(BitReader& reader, std::uint8_t* buffer, int capacity);

// Stops the tap and returns the bytes touched: the byte position, plus 1
// when a byte was begun.
int bits_copy_end(BitReader& reader);
