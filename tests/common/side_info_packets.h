// Where the packets of a side-info stream start: a configuration packet
// (first sync byte) holds its length in its fifth byte, a change packet in
// its first; shared by the tests that damage or compare streams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "side_info/packet_format.h"

namespace side_info_test {

// Whether the packet opening with `first` is a configuration packet.
inline bool is_configuration(char first) {
    return std::uint8_t(first) == PACKET_SYNC[0];
}

// Offsets of the packets of `stream`, and its length at the end.
inline std::vector<std::size_t> packet_starts(const std::string& stream) {
    std::vector<std::size_t> starts;
    std::size_t at = 0;
    while (at < stream.size()) {
        starts.push_back(at);
        const bool config = is_configuration(stream[at]);
        const std::size_t length =
            std::size_t(packet_length_field(std::uint8_t(
                config && at + CONFIG_LENGTH_BYTE < stream.size() ? stream[at + CONFIG_LENGTH_BYTE]
                                                                  : stream[at])));
        at += length == 0 ? 1 : length;
    }
    starts.push_back(stream.size());
    return starts;
}

// The packets of `stream`, one string each.
inline std::vector<std::string> packets_of(const std::string& stream) {
    const std::vector<std::size_t> starts = packet_starts(stream);
    std::vector<std::string> packets;
    for (std::size_t k = 0; k + 1 < starts.size(); ++k)
        packets.push_back(stream.substr(starts[k], starts[k + 1] - starts[k]));
    return packets;
}

} // namespace side_info_test
