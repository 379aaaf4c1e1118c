#include "zlx_decoder/frame_sync.h"

#include <algorithm>
#include <cstring>

namespace {

// Bit rates in kbit/s of Layer III, by index 1..14: MPEG-1, then MPEG-2 and 2.5.
constexpr int MPEG1_RATES[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
constexpr int MPEG2_RATES[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
constexpr long BASE_RATES[3] = {44100, 48000, 32000};

// Version bits (00 MPEG-2.5, 10 MPEG-2, 11 MPEG-1; 01 is reserved).
int version_bits(const std::uint8_t h[4]) { return (h[1] >> 3) & 3; }

bool same_stream(const std::uint8_t h[4], const std::uint8_t like[4]) {
    return version_bits(h) == version_bits(like) && ((h[2] >> 2) & 3) == ((like[2] >> 2) & 3);
}

// Reads 4 bytes at `offset`; false at the end of the file.
bool read_header(std::FILE* file, long offset, std::uint8_t h[4]) {
    return std::fseek(file, offset, SEEK_SET) == 0 && std::fread(h, 1, 4, file) == 4;
}

} // namespace

long layer3_frame_length(const std::uint8_t h[4]) {
    const bool sync = h[0] == 0xFF && (h[1] & 0xE0) == 0xE0;
    const int version = version_bits(h);
    const bool layer3 = ((h[1] >> 1) & 3) == 1;
    const int bitrate_index = h[2] >> 4;
    const int rate_index = (h[2] >> 2) & 3;
    if (!sync || version == 1 || !layer3 || bitrate_index == 0 || bitrate_index == 15 ||
        rate_index == 3) {
        return 0;
    }
    const int padding = (h[2] >> 1) & 1;
    if (version == 3) return 144000L * MPEG1_RATES[bitrate_index] / BASE_RATES[rate_index] + padding;
    const long rate = BASE_RATES[rate_index] / (version == 2 ? 2 : 4);
    return 72000L * MPEG2_RATES[bitrate_index] / rate + padding;
}

long find_next_frame(std::FILE* file, long from, const std::uint8_t like[4]) {
    // A window of the file read in pieces; a candidate is confirmed by the
    // header (or end) that follows it.
    std::uint8_t window[4096];
    for (long base = from;; base += sizeof window - 3) {
        if (std::fseek(file, base, SEEK_SET) != 0) return -1;
        const std::size_t got = std::fread(window, 1, sizeof window, file);
        if (got < 4) return -1;
        for (std::size_t i = 0; i + 4 <= got; ++i) {
            const std::uint8_t* h = &window[i];
            if (h[0] != 0xFF || !same_stream(h, like)) continue;
            const long length = layer3_frame_length(h);
            if (length == 0) continue;
            const long offset = base + long(i);
            std::uint8_t next[4];
            bool confirmed = false;
            if (!read_header(file, offset + length, next)) {
                // The end of the file: only a frame that ends exactly there.
                confirmed = std::fseek(file, 0, SEEK_END) == 0 && std::ftell(file) == offset + length;
            } else {
                confirmed = std::memcmp(next, "TAG", 3) == 0 ||
                            (same_stream(next, like) && layer3_frame_length(next) != 0);
            }
            if (confirmed) return offset;
        }
        if (got < sizeof window) return -1;
    }
}

void frame_source_init(FrameSource& source, std::FILE* file, long offset) {
    source = FrameSource{};
    source.file = file;
    source.position = offset;
    source.frame_end = offset;
}

namespace {

// At a frame boundary: finds where the next frame starts. False at the end
// (or where bytes that are no frame are not followed by one).
bool enter_frame(FrameSource& s) {
    std::uint8_t h[4];
    long length = 0;
    if (read_header(s.file, s.position, h)) length = layer3_frame_length(h);
    const bool first = s.frame_start < 0;
    if (length > 0 && !first && !same_stream(h, s.first_header)) length = 0;
    if (length == 0) {
        // The first frame must stand where the stream starts; later ones may
        // follow bytes that are no frame.
        if (first) return false;
        const long next = find_next_frame(s.file, s.position + 1, s.first_header);
        if (next < 0 || !read_header(s.file, next, h)) return false;
        ++s.gaps;
        s.skipped_bytes += next - s.position;
        s.position = next;
        length = layer3_frame_length(h);
    }
    if (first) std::memcpy(s.first_header, h, sizeof h);
    s.frame_start = s.position;
    s.frame_end = s.position + length;
    return true;
}

} // namespace

int frame_source_read(void* context, std::uint8_t* buffer, int count) {
    FrameSource& s = *static_cast<FrameSource*>(context);
    int done = 0;
    while (done < count) {
        if (s.position == s.frame_end && !enter_frame(s)) break;
        const long run = std::min<long>(count - done, s.frame_end - s.position);
        if (buffer != nullptr) {
            if (std::fseek(s.file, s.position, SEEK_SET) != 0) break;
            const std::size_t got = std::fread(buffer + done, 1, std::size_t(run), s.file);
            done += int(got);
            s.position += long(got);
            if (got != std::size_t(run)) break;
        } else {
            done += int(run);
            s.position += run;
        }
    }
    return done;
}
