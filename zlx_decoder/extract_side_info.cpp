#include "zlx_decoder/extract_side_info.h"

#include "zlx_decoder/frame_sync.h"

namespace {

// Big-endian bit fields of a frame's side information.
struct BitCursor {
    const std::uint8_t* bytes;
    long bit = 0;
    std::uint32_t take(int width) {
        std::uint32_t value = 0;
        for (int i = 0; i < width; ++i, ++bit)
            value = (value << 1) | ((bytes[bit >> 3] >> (7 - (bit & 7))) & 1u);
        return value;
    }
    void skip(int width) { bit += width; }
};

} // namespace

// main_data_begin and the bits of main data (the sum of part2_3_length over
// the granules and channels) from the side information at `side`.
void read_side_information(const std::uint8_t* side, const FrameHeader& h, long& main_data_begin,
                           long& main_bits) {
    BitCursor c{side};
    const bool mpeg1 = h.version == 3;
    const int channels = h.channels;
    main_data_begin = long(c.take(mpeg1 ? 9 : 8));
    if (mpeg1) {
        c.skip(channels == 1 ? 5 : 3); // private bits
        c.skip(4 * channels);          // scfsi
    } else {
        c.skip(channels == 1 ? 1 : 2);
    }
    // After part2_3_length, each granule of a channel holds big_values (9),
    // global_gain (8), scalefac_compress (4, or 9 in MPEG-2), the window
    // switching flag and 22 bits that depend on it, then 3 (MPEG-1) or 2 flags.
    const int rest = mpeg1 ? 9 + 8 + 4 + 1 + 22 + 3 : 9 + 8 + 9 + 1 + 22 + 2;
    main_bits = 0;
    for (int granule = 0; granule < (mpeg1 ? 2 : 1); ++granule) {
        for (int ch = 0; ch < channels; ++ch) {
            main_bits += long(c.take(12));
            c.skip(rest);
        }
    }
}

namespace {

// Hands the payload bytes [from, to) to the splitter as one frame's ancillary data.
void split_range(SideInfoExtractor& ex, long from, long to, std::vector<std::uint8_t>& out,
                 bool last_frame) {
    std::uint8_t ancillary[EXTRACT_PAYLOAD_RING];
    if (to > ex.ring_end) to = ex.ring_end;
    if (from < ex.ring_end - EXTRACT_PAYLOAD_RING) from = ex.ring_end - EXTRACT_PAYLOAD_RING;
    if (from < 0) from = 0;
    const long length = to > from ? to - from : 0;
    for (long i = 0; i < length; ++i) ancillary[i] = ex.ring[(from + i) % EXTRACT_PAYLOAD_RING];
    split_frame_packets(ex.splitter, ancillary, std::size_t(length), out, last_frame);
}

} // namespace

void side_info_extractor_init(SideInfoExtractor& ex) {
    ex.splitter = PacketSplitter{};
    ex.ring_end = 0;
    ex.previous_main_end = -1;
    ex.frames = 0;
}

void side_info_extractor_take(SideInfoExtractor& ex, const std::uint8_t* frame, long length,
                              std::vector<std::uint8_t>& out) {
    FrameHeader h;
    if (!parse_frame_header(frame, h)) return;
    const long side_at = 4 + h.crc_bytes;
    const long payload_at = side_at + h.side_info_bytes;
    if (payload_at > length) return;
    long main_data_begin = 0;
    long main_bits = 0;
    read_side_information(frame + side_at, h, main_data_begin, main_bits);

    const long payload_start = ex.ring_end;
    for (long i = payload_at; i < length; ++i) {
        ex.ring[ex.ring_end % EXTRACT_PAYLOAD_RING] = frame[i];
        ++ex.ring_end;
    }
    // The previous frame's ancillary data ends where this frame's main data
    // begins. A frame whose main data lay before the first byte (a stream
    // joined in the middle) still gets its blocks' entries, lost ones.
    const long main_start = payload_start - main_data_begin;
    if (ex.frames > 0) {
        const long from = ex.previous_main_end >= 0 ? ex.previous_main_end : main_start;
        split_range(ex, from, main_start, out, false);
    }
    ex.previous_main_end = main_start + (main_bits + 7) / 8;
    ++ex.frames;
}

void side_info_extractor_finish(SideInfoExtractor& ex, std::vector<std::uint8_t>& out) {
    if (ex.frames > 0 && ex.previous_main_end >= 0)
        split_range(ex, ex.previous_main_end, ex.ring_end, out, true);
    ex.previous_main_end = -1;
}
