/*
 * Walks a byte stream and hands out its Layer III frames in place, as pointers into one growing
 * buffer. Each step first asks for the bytes it needs, which either reads the descriptor or, for
 * appended bytes, marks the input starved. A starved step returns before it consumes what it could
 * not judge, and the walker's fields record how far it got, so the next call resumes there. The
 * first frame and the first one after a gap must be confirmed by what follows them; a frame in
 * sequence needs just a matching header.
 */
#include "zlx_decoder/frame_sync.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Bit rates in kbit/s of Layer III, by index 1..14: MPEG-1, then MPEG-2 and 2.5.
constexpr int MPEG1_RATES[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
constexpr int MPEG2_RATES[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
// The MPEG-1 rates, halved for MPEG-2 and quartered for MPEG-2.5: 44100 gives 22050 and 11025.
constexpr long BASE_RATES[3] = {44100, 48000, 32000};

constexpr std::size_t READ_SIZE = 16384;

// Version bits (00 MPEG-2.5, 10 MPEG-2, 11 MPEG-1; 01 is reserved).
int version_bits(const std::uint8_t h[4]) { return (h[1] >> 3) & 3; }

// Bit rate, padding and channel mode are left out because they may change from frame to frame. The
// layer is not compared either, so callers also check layer3_frame_length.
bool same_stream(const std::uint8_t h[4], const std::uint8_t like[4]) {
    return version_bits(h) == version_bits(like) && ((h[2] >> 2) & 3) == ((like[2] >> 2) & 3);
}

// Makes `count` bytes from input.start readable, reading as needed; false
// when the stream ends first, or (appended bytes) when more must come.
bool have(ByteInput& in, std::size_t count) {
    while (in.end - in.start < count) {
        if (in.ended) return false;
        if (in.fd < 0) {
            in.starved = true;
            return false;
        }
        // Unread bytes move to the front when the tail has no room for a full read. This, like the
        // resize below, makes earlier pointers from at() stale.
        if (in.start > 0 && in.buffer.size() - in.end < READ_SIZE) {
            std::memmove(in.buffer.data(), in.buffer.data() + in.start, in.end - in.start);
            in.end -= in.start;
            in.start = 0;
        }
        if (in.buffer.size() - in.end < READ_SIZE) in.buffer.resize(in.end + READ_SIZE);
        const ssize_t got = read(in.fd, in.buffer.data() + in.end, READ_SIZE);
        if (got < 0 && errno == EINTR) continue;
        // End of file and a read error both end the stream; only `failed` tells them apart.
        if (got <= 0) {
            in.ended = true;
            in.failed = got < 0;
            return false;
        }
        in.end += std::size_t(got);
    }
    return true;
}

void consume(FrameWalker& w, std::size_t count) {
    w.input.start += count;
    w.offset += (long long)count;
}

const std::uint8_t* at(const FrameWalker& w, std::size_t offset) {
    return w.input.buffer.data() + w.input.start + offset;
}

// Bytes of a leading ID3v2 tag (header, body and footer), or 0.
long id3v2_length(FrameWalker& w) {
    if (!have(w.input, 10)) return 0;
    const std::uint8_t* h = at(w, 0);
    if (h[0] != 'I' || h[1] != 'D' || h[2] != '3' || h[3] == 0xFF || h[4] == 0xFF ||
        ((h[6] | h[7] | h[8] | h[9]) & 0x80) != 0) {
        return 0;
    }
    // Each size byte carries seven bits: 0, 0, 2, 1 is 2 * 128 + 1 = 257 bytes of body, so 267
    // with the header and no footer.
    const long body = (long{h[6]} << 21) | (long{h[7]} << 14) | (long{h[8]} << 7) | h[9];
    const long footer = (h[5] & 0x10) != 0 ? 10 : 0;
    return 10 + body + footer;
}

// A frame of the stream (like `like`, or any frame when `like` is null)
// starts at `offset` and is confirmed by what follows it: another such
// header, an ID3v1 tag, or the end of the stream right after it.
bool confirmed_frame_at(FrameWalker& w, std::size_t offset, const std::uint8_t* like) {
    if (!have(w.input, offset + 4)) return false;
    const std::uint8_t* h = at(w, offset);
    const long length = layer3_frame_length(h);
    if (length == 0 || (like != nullptr && !same_stream(h, like))) return false;
    const std::size_t next = offset + std::size_t(length);
    if (!have(w.input, next + 4)) {
        // Not a rejection yet: the callers see `starved` and try the same position again later.
        if (w.input.starved) return false;
        // The end of the stream: only a frame that ends exactly there.
        return w.input.end - w.input.start == next;
    }
    // Fetched again because the have() above may have moved the buffer.
    h = at(w, offset);
    const std::uint8_t* n = at(w, next);
    return std::memcmp(n, "TAG", 3) == 0 || (same_stream(n, h) && layer3_frame_length(n) != 0);
}

// Moves to the next confirmed frame; false when the stream has none.
bool find_frame(FrameWalker& w, const std::uint8_t* like) {
    for (;;) {
        if (!have(w.input, 4)) return false;
        if (confirmed_frame_at(w, 0, like)) return true;
        // Must come before the consume, or a position that merely lacked bytes would be skipped
        // for good.
        if (w.input.starved) return false;
        consume(w, 1);
    }
}

} // namespace

long layer3_frame_length(const std::uint8_t h[4]) {
    const bool sync = h[0] == 0xFF && (h[1] & 0xE0) == 0xE0;
    const int version = version_bits(h);
    const bool layer3 = ((h[1] >> 1) & 3) == 1;
    const int bitrate_index = h[2] >> 4;
    const int rate_index = (h[2] >> 2) & 3;
    // Also keeps the table lookups below in range: bit-rate index 15 and rate index 3 have no
    // entry.
    if (!sync || version == 1 || !layer3 || bitrate_index == 0 || bitrate_index == 15 ||
        rate_index == 3) {
        return 0;
    }
    const int padding = (h[2] >> 1) & 1;
    // The division truncates before padding is added: 128 kbit/s at 44100 Hz gives 417 bytes, or
    // 418 padded.
    if (version == 3) return 144000L * MPEG1_RATES[bitrate_index] / BASE_RATES[rate_index] + padding;
    const long rate = BASE_RATES[rate_index] / (version == 2 ? 2 : 4);
    // Half the samples per frame, so half the factor: 64 kbit/s at 22050 Hz gives 208 bytes.
    return 72000L * MPEG2_RATES[bitrate_index] / rate + padding;
}

bool parse_frame_header(const std::uint8_t h[4], FrameHeader& header) {
    header.length = layer3_frame_length(h);
    if (header.length == 0) return false;
    header.version = version_bits(h);
    const bool mpeg1 = header.version == 3;
    header.sample_rate_hz =
        int(BASE_RATES[(h[2] >> 2) & 3] / (mpeg1 ? 1 : header.version == 2 ? 2 : 4));
    header.channels = (h[3] >> 6) == 3 ? 1 : 2;
    header.samples_per_frame = mpeg1 ? 1152 : 576;
    // A cleared protection bit means that a CRC is present.
    header.crc_bytes = (h[1] & 1) == 0 ? 2 : 0;
    header.side_info_bytes = mpeg1 ? (header.channels == 1 ? 17 : 32) : (header.channels == 1 ? 9 : 17);
    return true;
}

void frame_walker_init(FrameWalker& walker, int fd, bool search_first) {
    walker = FrameWalker{};
    walker.input.fd = fd;
    walker.search_first = search_first;
}

void frame_walker_append(FrameWalker& w, const std::uint8_t* bytes, std::size_t count) {
    ByteInput& in = w.input;
    if (in.start > 0) {
        std::memmove(in.buffer.data(), in.buffer.data() + in.start, in.end - in.start);
        in.end -= in.start;
        in.start = 0;
    }
    if (in.buffer.size() < in.end + count) in.buffer.resize(in.end + count);
    if (count > 0) std::memcpy(in.buffer.data() + in.end, bytes, count);
    in.end += count;
}

// From here on have() reports the end instead of starvation, so a last frame that ends exactly at
// the final byte can be confirmed.
void frame_walker_end(FrameWalker& w) {
    w.input.ended = true;
}

long frame_walker_next(FrameWalker& w, const std::uint8_t** frame) {
    ByteInput& in = w.input;
    in.starved = false;
    const long none = 0;
    if (!w.started) {
        // A tag first; the first frame is one confirmed by the header after it.
        if (w.tag_left < 0) {
            const long tag = id3v2_length(w);
            if (in.starved) return FRAME_WALKER_NEED_MORE;
            // Stored only once the tag is measured; until then -1 makes the next call measure
            // again.
            w.tag_left = tag;
        }
        // Skipped in pieces as bytes arrive, so a long tag need not fit in the buffer.
        while (w.tag_left > 0 && have(in, 1)) {
            const long take = long(std::min<std::size_t>(std::size_t(w.tag_left), in.end - in.start));
            consume(w, std::size_t(take));
            w.tag_left -= take;
        }
        if (in.starved) return FRAME_WALKER_NEED_MORE;
        if (w.search_first ? !find_frame(w, nullptr) : !confirmed_frame_at(w, 0, nullptr))
            return in.starved ? FRAME_WALKER_NEED_MORE : none;
        // A copy, since the buffer's bytes move; later frames are compared with it.
        std::memcpy(w.first_header, at(w, 0), 4);
        w.started = true;
    } else if (!w.in_gap) {
        bool ok = have(in, 4);
        if (in.starved) return FRAME_WALKER_NEED_MORE;
        if (ok) {
            const std::uint8_t* h = at(w, 0);
            ok = layer3_frame_length(h) != 0 && same_stream(h, w.first_header);
        }
        if (!ok) {
            // Taken before the rejected byte is consumed, so that byte counts as skipped too.
            w.gap_from = w.offset;
            if (!have(in, 1)) return in.starved ? FRAME_WALKER_NEED_MORE : none;
            consume(w, 1);
            w.in_gap = true;
        }
    }
    if (w.in_gap) {
        if (!find_frame(w, w.first_header)) return in.starved ? FRAME_WALKER_NEED_MORE : none;
        w.in_gap = false;
        // Counted only when another frame turns up, so a trailing tag is no gap.
        ++w.gaps;
        w.skipped_bytes += long(w.offset - w.gap_from);
    }
    const long length = layer3_frame_length(at(w, 0));
    // Nothing is consumed until the whole frame is there; after a shortage the next call checks
    // this header again.
    if (!have(in, std::size_t(length))) return in.starved ? FRAME_WALKER_NEED_MORE : none;
    *frame = at(w, 0);
    // Moves only the start index, so *frame stays readable until the next call.
    consume(w, std::size_t(length));
    return length;
}
