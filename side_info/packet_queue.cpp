#include "side_info/packet_queue.h"

#include "side_info/side_info_reader.h"
#include "side_info/stream_decoder.h"

void packet_queue_init(PacketQueue& q, bool end_is_final) {
    q.bytes.clear();
    q.read = 0;
    q.end_is_final = end_is_final;
    q.ended = false;
}

void packet_queue_push(PacketQueue& q, const std::uint8_t* bytes, std::size_t count) {
    // What was read goes first, so the queue keeps only what is to come.
    if (q.read > 0 && q.read >= q.bytes.size() / 2) {
        q.bytes.erase(q.bytes.begin(), q.bytes.begin() + std::ptrdiff_t(q.read));
        q.read = 0;
    }
    q.bytes.insert(q.bytes.end(), bytes, bytes + count);
}

std::size_t packet_queue_size(const PacketQueue& q) {
    return q.bytes.size() - q.read;
}

int packet_queue_read(void* queue, BandParams& params) {
    auto& q = *static_cast<PacketQueue*>(queue);
    if (q.ended || packet_queue_size(q) == 0) {
        q.ended = q.end_is_final;
        return STREAM_PACKET_ENDED;
    }
    // A packet cut short by the end of the bytes takes what is there; the
    // rest of it is not waited for, and the next packet starts after them.
    SideInfoBytes source{q.bytes.data(), q.bytes.size(), q.read};
    const zelto_status status = read_side_info_bytes(source, params);
    q.read = source.position;
    return status == ZELTO_OK ? STREAM_PACKET_READ : STREAM_PACKET_REFUSED;
}
