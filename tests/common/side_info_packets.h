// Where the packets of a side-info stream start: a configuration packet
// (sync byte 0xD6) holds its length in its fifth byte, a change packet in
// its first; shared by the tests that damage or compare streams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace side_info_test {

// Offsets of the packets of `stream`, and its length at the end.
inline std::vector<std::size_t> packet_starts(const std::string& stream) {
    std::vector<std::size_t> starts;
    std::size_t at = 0;
    while (at < stream.size()) {
        starts.push_back(at);
        const bool config = std::uint8_t(stream[at]) == 0xD6;
        const std::size_t length = config && at + 4 < stream.size() ? std::uint8_t(stream[at + 4]) & 0x3F
                                                                    : std::uint8_t(stream[at]) & 0x3F;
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
