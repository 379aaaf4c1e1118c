#include "side_info/packet_queue.h"

#include <algorithm>
#include <cstring>

#include <sys/types.h>

#include "side_info/side_info_reader.h"
#include "side_info/stream_decoder.h"

namespace {

ssize_t queue_read(void* cookie, char* buffer, size_t size) {
    auto& q = *static_cast<PacketQueue*>(cookie);
    const std::size_t count = std::min(size, q.bytes.size() - q.read);
    std::memcpy(buffer, q.bytes.data() + q.read, count);
    q.read += count;
    return ssize_t(count);
}

} // namespace

bool packet_queue_init(PacketQueue& q, bool end_is_final) {
    packet_queue_destroy(q);
    q.bytes.clear();
    q.read = 0;
    q.end_is_final = end_is_final;
    q.ended = false;
    const cookie_io_functions_t functions{queue_read, nullptr, nullptr, nullptr};
    q.stream = fopencookie(&q, "rb", functions);
    // Unbuffered: every byte the reader takes is one taken from the queue,
    // so what is left is always what the next packet starts with.
    if (q.stream != nullptr) std::setvbuf(q.stream, nullptr, _IONBF, 0);
    return q.stream != nullptr;
}

void packet_queue_destroy(PacketQueue& q) {
    if (q.stream != nullptr) std::fclose(q.stream);
    q.stream = nullptr;
}

PacketQueue::~PacketQueue() {
    packet_queue_destroy(*this);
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
    // A packet cut short read the end before: the next may have come since.
    std::clearerr(q.stream);
    return read_side_info(q.stream, params) == 0 ? STREAM_PACKET_READ : STREAM_PACKET_REFUSED;
}
