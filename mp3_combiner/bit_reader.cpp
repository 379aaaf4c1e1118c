/*
 * Hands out bits, most significant first, from bytes that move from the source through a ring into
 * a 64-bit window. bits_read refills the window and copies the bits it consumes to an optional
 * tap; bits_push_back reverses that by raising the window's bit count and moving the tap back.
 * Loads are capped by the announced pending count, which the owner sets in the reader. bits_init
 * must come first, since it clears the whole state.
 */
#include "mp3_combiner/bit_reader.h"

#include <algorithm>
#include <cstring>

namespace {

std::uint32_t low_mask(int count) {
    // Shifting a 32-bit value by 32 is undefined, so a full-width mask is given directly.
    return count >= 32 ? 0xFFFFFFFFu : (1u << count) - 1u;
}

// Appends the low `count` bits of `value` (most significant first) at the
// copy position. Bits are stored, not or-ed, so a re-read after a push-back
// leaves the same bytes.
void tap_write(BitReader& reader, std::uint32_t value, int count) {
    while (count > 0 && reader.copy_buffer != nullptr) {
        if (reader.copy_byte >= reader.copy_capacity) {
            reader.copy_buffer = nullptr; // full: the tap switches itself off
            return;
        }
        const int room = 8 - reader.copy_bit;
        const int take = std::min(room, count);
        // Takes the highest bits still unwritten. With copy_bit at 6 and 5 bits to store, the
        // first pass puts the top 2 at shift 0, and the second puts the other 3 at shift 5 of the
        // next byte.
        const unsigned bits = (value >> (count - take)) & low_mask(take);
        const int shift = room - take;
        const unsigned mask = low_mask(take) << shift;
        std::uint8_t& byte = reader.copy_buffer[reader.copy_byte];
        byte = static_cast<std::uint8_t>((byte & ~mask) | (bits << shift));
        reader.copy_bit += take;
        count -= take;
        if (reader.copy_bit == 8) {
            reader.copy_bit = 0;
            ++reader.copy_byte;
        }
    }
}

std::uint8_t take_ring_byte(BitReader& reader) {
    const std::uint8_t byte = reader.ring[reader.position];
    reader.position = reader.position + 1 == reader.ring_size ? 0 : reader.position + 1;
    --reader.buffered;
    return byte;
}

// One load from the source into the free space of the ring up to its end
// (never more than is pending). Returns the bytes loaded; 0 when the ring is
// full, nothing is pending or the source has ended.
int load_some(BitReader& reader) {
    if (reader.pending <= 0 || reader.buffered >= reader.ring_size || reader.read_fn == nullptr)
        return 0;
    // With nothing buffered the position is free to move, and starting at 0 lets one load use the
    // whole ring.
    if (reader.buffered == 0) reader.position = 0; // keep the free space in one piece
    int write = reader.position + reader.buffered;
    int room;
    if (write < reader.ring_size) {
        room = reader.ring_size - write;
    } else {
        // The data runs past the end of the ring, so the free space lies between the wrapped write
        // index and the oldest byte. In a ring of 8 with position 6 and 4 bytes buffered, write
        // becomes 2 and room 4.
        write -= reader.ring_size;
        room = reader.position - write;
    }
    const int want = std::min(room, reader.pending);
    const int got = reader.read_fn(reader.read_context, reader.ring + write, want);
    if (got <= 0) return 0;
    const int loaded = std::min(got, want);
    reader.pending -= loaded;
    reader.buffered += loaded;
    return loaded;
}

} // namespace

void bits_init(BitReader& reader, Mp3ReadFn read_fn, void* context, std::uint8_t* ring,
               int ring_size) {
    reader = BitReader{};
    reader.read_fn = read_fn;
    reader.read_context = context;
    reader.ring = ring;
    // A null ring gets size 0, which load_some sees as full, so nothing is ever written through
    // the null pointer.
    reader.ring_size = ring == nullptr ? 0 : std::max(ring_size, 0) & ~3;
}

std::uint32_t bits_read(BitReader& reader, int count, int* missing) {
    if (missing != nullptr) *missing = 0;
    if (count <= 0) return 0;
    count = std::min(count, 32);
    while (reader.window_bits < count) {
        // The window holds at most 31 unread bits here, so 32 more fit in its 64. Shifting left
        // keeps the bits already consumed above the unread ones, where bits_push_back finds them.
        if (reader.buffered >= 4) {
            std::uint32_t word = 0;
            for (int k = 0; k < 4; ++k)
                word = (word << 8) | take_ring_byte(reader);
            reader.window = (reader.window << 32) | word;
            // Loads only when window and ring together cannot satisfy the request. With 3 window
            // bits, 2 ring bytes and 12 bits wanted, 19 are at hand, so single bytes are taken
            // without touching the source.
            reader.window_bits += 32;
        } else if (reader.window_bits + 8 * reader.buffered < count) {
            if (load_some(reader) > 0) continue;
            // Nothing more to load: take what is left and stop.
            while (reader.buffered > 0) {
                reader.window = (reader.window << 8) | take_ring_byte(reader);
                reader.window_bits += 8;
            }
            break;
        } else {
            reader.window = (reader.window << 8) | take_ring_byte(reader);
            reader.window_bits += 8;
        }
    }
    const int have = std::min(reader.window_bits, count);
    const int lacking = count - have;
    std::uint32_t value = 0;
    if (have > 0) {
        value = static_cast<std::uint32_t>(reader.window >> (reader.window_bits - have)) &
                low_mask(have);
        reader.window_bits -= have;
        tap_write(reader, value, have);
    }
    if (missing != nullptr) *missing = lacking;
    // Real bits stay at the top of the result: 5 bits 10110 for a request of 8 give 10110000 with
    // 3 missing. A shift by 32 would be undefined, hence the separate case.
    return lacking >= 32 ? 0 : value << lacking;
}

zelto_status bits_push_back(BitReader& reader, int count) {
    if (count < 0 || reader.window_bits + count > 64) return ZELTO_BAD_ARGUMENT;
    reader.window_bits += count;
    if (reader.copy_buffer != nullptr) {
        // Stops at 0 when the push-back reaches bits consumed before the tap was started.
        const long bit = std::max(0L, 8L * reader.copy_byte + reader.copy_bit - count);
        reader.copy_byte = static_cast<int>(bit / 8);
        reader.copy_bit = static_cast<int>(bit % 8);
    }
    return ZELTO_OK;
}

long bits_available(const BitReader& reader) {
    return reader.window_bits + 8L * (static_cast<long>(reader.buffered) + reader.pending);
}

zelto_status bits_keep_newest(BitReader& reader, int keep) {
    const long held = reader.window_bits / 8 + static_cast<long>(reader.buffered) + reader.pending;
    if (keep < 0 || held < keep) return ZELTO_BAD_ARGUMENT;
    // The pending bytes are the newest, so when they suffice the window and ring are emptied and
    // the surplus is skipped in the source.
    if (keep <= reader.pending) {
        reader.window_bits = 0;
        reader.buffered = 0;
        reader.position = 0;
        const int skip = reader.pending - keep;
        reader.pending = keep;
        if (skip > 0 && (reader.read_fn == nullptr ||
                         reader.read_fn(reader.read_context, nullptr, skip) != skip))
            return ZELTO_MP3_ENDED;
        return ZELTO_OK;
    }
    // For keep 10 with 6 pending, 4 must come from ring and window. If the ring holds only 3, the
    // window is cut to its lowest 8 bits.
    const int from_ring = keep - reader.pending;
    if (from_ring <= reader.buffered) {
        reader.window_bits = 0;
        reader.position = (reader.position + reader.buffered - from_ring) % reader.ring_size;
        reader.buffered = from_ring;
    } else {
        // The newest bits of the window are the last whole bytes shifted in.
        reader.window_bits = 8 * (from_ring - reader.buffered);
    }
    return ZELTO_OK;
}

zelto_status bits_load_pending(BitReader& reader) {
    // Free space that wraps takes more than one load. A full ring with bytes still pending counts
    // as success.
    while (reader.pending > 0 && reader.buffered < reader.ring_size) {
        if (load_some(reader) == 0) return ZELTO_MP3_ENDED;
    }
    return ZELTO_OK;
}

void bits_copy_start(BitReader& reader, std::uint8_t* buffer, int capacity) {
    reader.copy_buffer = capacity > 0 ? buffer : nullptr;
    reader.copy_capacity = reader.copy_buffer != nullptr ? capacity : 0;
    reader.copy_byte = 0;
    reader.copy_bit = 0;
    if (reader.copy_buffer != nullptr) std::memset(buffer, 0, static_cast<std::size_t>(capacity));
}

int bits_copy_end(BitReader& reader) {
    // Still valid after a full tap has switched itself off, because the position is left at the
    // capacity.
    const int touched = reader.copy_byte + (reader.copy_bit != 0 ? 1 : 0);
    reader.copy_buffer = nullptr;
    return touched;
}
