/*
 * Splits the side-info stream into whole packets by their framing and gathers one MP3 frame's
 * packets end to end. The first byte picks the path: the sync byte leads to a configuration
 * packet, another value to a change packet. Both paths share PacketReaderState: a configuration
 * packet restarts the sequence and sets the reads per frame, an accepted change packet moves the
 * sequence on. The same state must therefore travel from frame to frame in stream order.
 */
#include "mp3_combiner/side_info_packets.h"

#include <cassert>

namespace {

zelto_status refuse(const PacketReaderState& state) {
    combine_say(state.messages, "Error in the Zelto bitstream\n");
    return ZELTO_PACKET_REJECTED;
}

zelto_status read_config_packet(std::FILE* side_info, std::uint8_t* destination,
                                PacketReaderState& state, int& packet_length) {
    destination[0] = PACKET_SYNC[0];
    const std::size_t got = std::fread(destination + 1, 1, CONFIG_HEADER_BYTES - 1, side_info);
    if (got < CONFIG_HEADER_BYTES - 1) return refuse(state);
    const std::uint8_t length_byte = destination[CONFIG_LENGTH_BYTE];
    const int length = packet_length_field(length_byte);
    const bool reserved_clear = (length_byte & CONFIG_RESERVED_MASK) == 0;
    if (destination[1] != PACKET_SYNC[1] || destination[2] != PACKET_SYNC[2] ||
        destination[3] != PACKET_SYNC[3] || !reserved_clear || length < MIN_CONFIG_LENGTH)
        return refuse(state);
    const std::size_t rest = static_cast<std::size_t>(length - CONFIG_HEADER_BYTES);
    const std::size_t read = std::fread(destination + CONFIG_HEADER_BYTES, 1, rest, side_info);
    // The count follows block_mode even when the packet is then refused as
    // cut short, but only from a seventh byte that was really read.
    if (read > BLOCK_MODE_BYTE - CONFIG_HEADER_BYTES) {
        state.packets_per_frame = packets_per_frame_for(destination[BLOCK_MODE_BYTE]);
    }
    if (read < rest) return refuse(state);
    // Set only once the whole packet is in: a refused one leaves the old number standing.
    state.expected_sequence = SEQUENCE_AFTER_CONFIG;
    packet_length = length;
    return ZELTO_OK;
}

zelto_status read_change_packet(std::FILE* side_info, std::uint8_t first, std::uint8_t* destination,
                                PacketReaderState& state, int& packet_length) {
    const int sequence = packet_sequence(first);
    const int length = packet_length_field(first);
    if (sequence != state.expected_sequence || length < MIN_CHANGE_LENGTH) {
        combine_say(state.messages, "Error in the Zelto bitstream (%02x, %u)\n", first,
                    static_cast<std::uint32_t>(state.expected_sequence));
        return ZELTO_PACKET_REJECTED;
    }
    destination[0] = first;
    const std::size_t rest = static_cast<std::size_t>(length - 1);
    if (std::fread(destination + 1, 1, rest, side_info) < rest) return refuse(state);
    // A refused packet does not advance the number, so change packets stay refused until one
    // carries it or a configuration packet restarts the sequence.
    state.expected_sequence = next_sequence(state.expected_sequence);
    packet_length = length;
    return ZELTO_OK;
}

} // namespace

zelto_status read_raw_packet(std::FILE* side_info, std::uint8_t* destination,
                             PacketReaderState& state, int& length) {
    length = 0;
    const int first = std::fgetc(side_info);
    if (first == EOF) return ZELTO_SIDE_INFO_ENDED;
    if (first == PACKET_SYNC[0]) return read_config_packet(side_info, destination, state, length);
    return read_change_packet(side_info, static_cast<std::uint8_t>(first), destination, state,
                              length);
}

int read_packets_for_frame(std::FILE* side_info, std::uint8_t* buffer, PacketReaderState& state) {
    int total = 0;
    // In a first frame that opens with a configuration packet for blocks of 384, the count goes
    // from 1 to 3 and two more reads follow.
    for (int reads = 0; reads < state.packets_per_frame; ++reads) {
        assert(total + MAX_PACKET_LENGTH <= static_cast<int>(PACKET_BUFFER_SIZE));
        int length = 0;
        // The status can be dropped: a failure leaves length at 0, so the next packet overwrites
        // any partial bytes.
        read_raw_packet(side_info, buffer + total, state, length);
        total += length;
    }
    return total;
}
