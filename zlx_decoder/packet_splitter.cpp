#include "zlx_decoder/packet_splitter.h"

namespace {

constexpr uint8_t FILL_BYTE = 0x55;

// Length of the configuration packet at `p`, or 0 when there is none whole.
size_t configuration_length(const uint8_t* p, size_t available) {
    if (available < CONFIG_HEADER_BYTES) return 0;
    for (int i = 0; i < PACKET_SYNC_BYTES; ++i)
        if (p[i] != PACKET_SYNC[i]) return 0;
    if ((p[CONFIG_LENGTH_BYTE] & CONFIG_RESERVED_MASK) != 0) return 0;
    const size_t length = size_t(packet_length_field(p[CONFIG_LENGTH_BYTE]));
    return length >= MIN_CONFIG_LENGTH && length <= available ? length : 0;
}

// Length of the change packet with sequence `sequence` at `p`, or 0. A fill
// byte 0x55 reads as a change packet of sequence 1 and 21 bytes; a run of
// fill is never one.
size_t change_length(const uint8_t* p, size_t available, int sequence) {
    if (available < 1 || sequence < 0 || packet_sequence(p[0]) != sequence) return 0;
    const size_t length = size_t(packet_length_field(p[0]));
    if (length < MIN_CHANGE_LENGTH || length > available) return 0;
    for (size_t i = 0; i < length; ++i)
        if (p[i] != FILL_BYTE) return length;
    return 0;
}

// The packet that keeps a lost block's place once the stream's layout is
// known: band_count 0, the quantization and channels of `configuration`,
// its block_mode, no transient, no tones.
void remember_layout(PacketSplitter& s, const uint8_t* configuration) {
    const uint8_t quantization_and_channels = configuration[5] & 0x1F;
    const uint8_t block_mode = configuration[BLOCK_MODE_BYTE] & 0xC0;
    const uint8_t silent[SILENT_CONFIGURATION_LENGTH] = {
        PACKET_SYNC[0], PACKET_SYNC[1], PACKET_SYNC[2], PACKET_SYNC[3], uint8_t(SILENT_CONFIGURATION_LENGTH),
        quantization_and_channels, block_mode};
    for (size_t i = 0; i < SILENT_CONFIGURATION_LENGTH; ++i) s.silent_configuration[i] = silent[i];
    s.configured = true;
}

void write_lost_entry(PacketSplitter& s, std::vector<uint8_t>& out) {
    ++s.lost_blocks;
    ++s.trailing_lost;
    if (!s.configured) {
        ++s.unconfigured_lost;
        ++s.trailing_bytes;
        out.push_back(LOST_BLOCK_ENTRY);
        return;
    }
    s.trailing_bytes += SILENT_CONFIGURATION_LENGTH;
    out.insert(out.end(), s.silent_configuration, s.silent_configuration + SILENT_CONFIGURATION_LENGTH);
}

} // namespace

void split_frame_packets(PacketSplitter& s, const uint8_t* ancillary, size_t length,
                         std::vector<uint8_t>& out, bool last_frame) {
    ++s.frames;
    size_t position = 0;
    bool frame_broken = false;
    // The count is taken afresh after each packet: a configuration packet
    // that opens the frame decides how many blocks the frame itself holds.
    for (int block = 0; block < s.packets_per_frame; ++block) {
        const uint8_t* p = ancillary + position;
        const size_t available = length - position;
        size_t packet = 0;
        if (!frame_broken) {
            if ((packet = configuration_length(p, available)) != 0) {
                s.packets_per_frame = packets_per_frame_for(p[BLOCK_MODE_BYTE]);
                s.expected_sequence = SEQUENCE_AFTER_CONFIG;
                s.in_step = true;
                remember_layout(s, p);
            } else if ((packet = change_length(p, available, s.expected_sequence)) != 0) {
                s.expected_sequence = next_sequence(s.expected_sequence);
            } else {
                // The stream ends here, or the rest of this frame's packets
                // were dropped with it.
                if (last_frame) return;
                frame_broken = true;
                s.in_step = false;
                if (s.expected_sequence >= 0) s.expected_sequence = next_sequence(s.expected_sequence);
            }
        } else if (s.expected_sequence >= 0) {
            s.expected_sequence = next_sequence(s.expected_sequence);
        }
        ++s.blocks;
        if (packet != 0 && s.in_step) {
            out.insert(out.end(), p, p + packet);
            s.trailing_lost = 0;
            s.trailing_bytes = 0;
            s.real_blocks = s.blocks;
        } else {
            write_lost_entry(s, out);
        }
        position += packet;
    }
}
