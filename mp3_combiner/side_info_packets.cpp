#include "mp3_combiner/side_info_packets.h"

#include <cassert>

namespace {

constexpr std::uint8_t CONFIG_SYNC[4] = {0xD6, 0x53, 0xD6, 0xFD};
// The configuration packet's fixed part runs into its seventh byte, which
// carries block_mode; a shorter packet cannot set the packets per frame.
constexpr int MIN_CONFIG_LENGTH = 7;
constexpr int MIN_CHANGE_LENGTH = 3;
// Index of the byte whose bit 6 is the low bit of block_mode.
constexpr int BLOCK_MODE_BYTE = 6;

void report_bad_stream(const PacketReaderState& state) {
    if (!state.quiet) std::fputs("Error in the Zelto bitstream\n", stderr);
}

int read_config_packet(std::FILE* side_info, std::uint8_t* destination, PacketReaderState& state) {
    destination[0] = CONFIG_SYNC[0];
    const std::size_t got = std::fread(destination + 1, 1, 4, side_info);
    if (got < 4) {
        report_bad_stream(state);
        return 0;
    }
    const int length = destination[4] & 0x3F;
    const bool reserved_clear = (destination[4] & 0xC0) == 0;
    if (destination[1] != CONFIG_SYNC[1] || destination[2] != CONFIG_SYNC[2] ||
        destination[3] != CONFIG_SYNC[3] || !reserved_clear || length < MIN_CONFIG_LENGTH) {
        report_bad_stream(state);
        return 0;
    }
    const std::size_t rest = static_cast<std::size_t>(length - 5);
    const std::size_t read = std::fread(destination + 5, 1, rest, side_info);
    // The count follows block_mode even when the packet is then refused as
    // cut short, but only from a seventh byte that was really read.
    if (read > BLOCK_MODE_BYTE - 5) {
        state.packets_per_frame = (destination[BLOCK_MODE_BYTE] & 0x40) != 0 ? 3 : 2;
    }
    if (read < rest) {
        report_bad_stream(state);
        return 0;
    }
    state.expected_sequence = 1;
    return length;
}

int read_change_packet(std::FILE* side_info, std::uint8_t first, std::uint8_t* destination,
                       PacketReaderState& state) {
    const int sequence = first >> 6;
    const int length = first & 0x3F;
    if (sequence != state.expected_sequence || length < MIN_CHANGE_LENGTH) {
        if (!state.quiet) {
            std::fprintf(stderr, "Error in the Zelto bitstream (%02x, %u)\n", first,
                         static_cast<std::uint32_t>(state.expected_sequence));
        }
        return 0;
    }
    destination[0] = first;
    const std::size_t rest = static_cast<std::size_t>(length - 1);
    if (std::fread(destination + 1, 1, rest, side_info) < rest) {
        report_bad_stream(state);
        return 0;
    }
    state.expected_sequence = state.expected_sequence == 2 ? 0 : state.expected_sequence + 1;
    return length;
}

} // namespace

int read_raw_packet(std::FILE* side_info, std::uint8_t* destination, PacketReaderState& state) {
    const int first = std::fgetc(side_info);
    if (first == EOF) return 0;
    if (first == CONFIG_SYNC[0]) return read_config_packet(side_info, destination, state);
    return read_change_packet(side_info, static_cast<std::uint8_t>(first), destination, state);
}

int read_packets_for_frame(std::FILE* side_info, std::uint8_t* buffer, PacketReaderState& state) {
    int total = 0;
    for (int reads = 0; reads < state.packets_per_frame; ++reads) {
        assert(total + MAX_PACKET_LENGTH <= static_cast<int>(PACKET_BUFFER_SIZE));
        total += read_raw_packet(side_info, buffer + total, state);
    }
    return total;
}
