/*
 * Recognizes a header frame by the tag behind its side info, then steps over the optional fields
 * in flag order, since each one present shifts what follows. Once the tag matches, the result is
 * true even if the frame ends early, and fields not reached keep their defaults.
 */
#include "zlx_decoder/lame_header.h"

#include <cstring>

#include "zlx_decoder/frame_sync.h"

namespace {

constexpr std::uint32_t FRAMES_FLAG = 1;
constexpr std::uint32_t BYTES_FLAG = 2;
constexpr std::uint32_t TOC_FLAG = 4;
constexpr std::uint32_t QUALITY_FLAG = 8;
// In the LAME extension: the encoder's name (9 bytes) first, the delay and
// padding (12 bits each) at this offset.
constexpr long DELAY_OFFSET = 21;

std::uint32_t load_be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           p[3];
}

bool is_name_byte(std::uint8_t b) {
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
           b == '.' || b == ' ';
}

} // namespace

bool parse_lame_header(const std::uint8_t* frame, long length, LameHeader& header) {
    FrameHeader h;
    if (!parse_frame_header(frame, h) || length < h.length) return false;
    long at = 4 + h.crc_bytes + h.side_info_bytes;
    if (at + 8 > length) return false;
    if (std::memcmp(frame + at, "Xing", 4) != 0 && std::memcmp(frame + at, "Info", 4) != 0)
        return false;
    // Cleared only after the tag matches, so a false result leaves the caller's header untouched.
    header = LameHeader{};
    const std::uint32_t flags = load_be32(frame + at + 4);
    at += 8;
    if ((flags & FRAMES_FLAG) != 0) {
        if (at + 4 > length) return true;
        header.frames = long(load_be32(frame + at));
        at += 4;
    }
    if ((flags & BYTES_FLAG) != 0) at += 4;
    if ((flags & TOC_FLAG) != 0) at += 100;
    if ((flags & QUALITY_FLAG) != 0) at += 4;
    if (at + DELAY_OFFSET + 3 > length) return true;
    // Four plausible name characters are enough; otherwise has_delay stays false and the bytes are
    // not read as a delay.
    for (long i = 0; i < 4; ++i)
        if (!is_name_byte(frame[at + i])) return true;
    const std::uint8_t* d = frame + at + DELAY_OFFSET;
    header.has_delay = true;
    // Two 12-bit values share three bytes: 24 04 B0 (hex) gives delay 0x240 = 576 and padding
    // 0x4B0 = 1200.
    header.delay = (d[0] << 4) | (d[1] >> 4);
    header.padding = ((d[1] & 0x0F) << 8) | d[2];
    return true;
}
