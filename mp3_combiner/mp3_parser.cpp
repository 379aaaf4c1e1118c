/*
 * Each call to mp3_read_frame takes the header, the CRC and the side information straight from the
 * byte source, while the payload goes through the ring reader `main_data`, which draws on the same
 * source. The unread rest of one payload therefore has to be loaded before the next header is
 * read. parse_frame_body then places the reader at the frame's main data and walks the scale
 * factors and code words of each granule and channel; decoded values are dropped, since only the
 * bits consumed matter. `status` carries the progress between calls and decides whether a failed
 * stream can go on.
 */
#include "mp3_combiner/mp3_parser.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "mp3_combiner/huffman_tables.h"
#include "mp3_combiner/layer3_tables.h"

namespace {

// The farthest main_data_begin can reach back (9-bit field of MPEG-1).
constexpr int MAX_MAIN_DATA_BEGIN = 511;
constexpr int MAX_BIG_VALUES = 288;
// Quadruples start only below this index. The index is even there, so the last one can start at
// 570 and ends at 574, inside the 576 values of a granule.
constexpr int COUNT1_END = 572;

bool is_mpeg1(const Mp3Stream& s) {
    return s.version == 10;
}

// Reads up to `count` bytes, calling the source until they have come or it
// reports the end. Returns the bytes read.
int read_fully(Mp3Stream& s, std::uint8_t* buffer, int count) {
    int total = 0;
    while (total < count) {
        const int got = s.read_fn(s.read_context, buffer + total, count - total);
        // A negative result counts as the end too; the caller sees nothing but a total below
        // `count`.
        if (got <= 0) break;
        total += got;
    }
    return total;
}

// Index 0 (free format) gives no frame length and 15 is forbidden. Rate index 3 is reserved and
// would also run past the three-entry rate tables used later, so this check has to come before
// decode_header.
bool header_is_valid(const std::array<std::uint8_t, 4>& h) {
    const bool sync = h[0] == 0xFF && (h[1] & 0xE0) == 0xE0;
    const bool layer3 = ((h[1] >> 1) & 3) == 1;
    const int bitrate_index = h[2] >> 4;
    const int rate_index = (h[2] >> 2) & 3;
    return sync && layer3 && bitrate_index != 0 && bitrate_index != 15 && rate_index != 3;
}

// Derives the stream's format fields from a header that header_is_valid has accepted. For FF FB 90
// 00 both version bits are set (MPEG-1), the rate index is 0 (44100 Hz), the bit-rate index is 9
// and the mode is 0, so there are two channels and 32 bytes of side information.
void decode_header(Mp3Stream& s) {
    static constexpr std::array<int, 3> BASE_RATE = {44100, 48000, 32000};
    const std::array<std::uint8_t, 4>& h = s.header;
    const int base = BASE_RATE[(h[2] >> 2) & 3];
    if ((h[1] & 0x10) == 0) {
        s.version = 25;
        s.sample_rate = base / 4;
    } else if ((h[1] & 0x08) != 0) {
        s.version = 10;
        s.sample_rate = base;
    } else {
        s.version = 20;
        s.sample_rate = base / 2;
    }
    s.layer = 3;
    s.channels = (h[3] >> 6) == 3 ? 1 : 2;
    s.bitrate = LAYER3_BITRATE_KBPS[is_mpeg1(s) ? 0 : 1][h[2] >> 4];
    if (is_mpeg1(s))
        s.side_info_length = s.channels == 2 ? 32 : 17;
    else
        s.side_info_length = s.channels == 2 ? 17 : 9;
}

// Does not report missing bits: parse_frame_body has loaded the whole side information before the
// first field is read.
int field(BitReader& r, int bits) {
    return static_cast<int>(bits_read(r, bits));
}

// Returns false for side information no frame may carry.
bool parse_side_info(Mp3Stream& s, BitReader& r) {
    // The field widths must add up to side_info_length. MPEG-1 stereo has 9 + 3 + 8 scfsi bits and
    // four blocks of 59, which is 256 bits or 32 bytes; MPEG-2 mono has 8 + 1 + 63 = 72 bits or 9
    // bytes. Private bits are read only to keep the position.
    const bool mpeg1 = is_mpeg1(s);
    s.main_data_begin = field(r, mpeg1 ? 9 : 8);
    if (mpeg1)
        field(r, s.channels == 1 ? 5 : 3);
    else
        field(r, s.channels == 1 ? 1 : 2);
    if (mpeg1) {
        for (int ch = 0; ch < s.channels; ++ch)
            for (int group = 0; group < 4; ++group)
                s.scfsi[ch][group] = field(r, 1);
    }
    const int granules = mpeg1 ? 2 : 1;
    for (int gr = 0; gr < granules; ++gr) {
        for (int ch = 0; ch < s.channels; ++ch) {
            Mp3GranuleChannel& g = s.granule[gr][ch];
            g.part2_3_length = field(r, 12);
            g.big_values = field(r, 9);
            g.global_gain = field(r, 8);
            g.scalefac_compress = field(r, mpeg1 ? 4 : 9);
            g.window_switching_flag = field(r, 1);
            if (g.big_values > MAX_BIG_VALUES) return false; // more than 576 values
            if (g.window_switching_flag != 0) {
                g.block_type = field(r, 2);
                g.mixed_block_flag = field(r, 1);
                g.table_select[0] = field(r, 5);
                g.table_select[1] = field(r, 5);
                g.table_select[2] = 0;
                for (int w = 0; w < 3; ++w)
                    g.subblock_gain[w] = field(r, 3);
                if (g.block_type == 0) return false;
                // The region counts are not transmitted with window switching. Either choice adds
                // up to 20, so region 2 starts at band bound 22, the end of the spectrum, and
                // table_select[2] is never used.
                g.region0_count = (!mpeg1 && g.block_type == 2) ? 5 : 7;
                g.region1_count = 20 - g.region0_count;
            } else {
                for (int k = 0; k < 3; ++k)
                    g.table_select[k] = field(r, 5);
                g.region0_count = field(r, 4);
                g.region1_count = field(r, 3);
                // The granule records live on from frame to frame, so the fields this branch does
                // not transmit are reset; a stale block_type would pick the wrong scale factor
                // layout.
                g.block_type = 0;
                g.mixed_block_flag = 0;
                g.subblock_gain = {0, 0, 0};
            }
            // MPEG-2 and 2.5 send no preflag bit; read_scalefacs_lsf may set it later from
            // scalefac_compress.
            g.preflag = mpeg1 ? field(r, 1) : 0;
            g.scalefac_scale = field(r, 1);
            g.count1table_select = field(r, 1);
        }
    }
    return true;
}

// Reads `count` scale factors of `bits` bits into `out` (nullptr: discard).
bool read_scalefacs(BitReader& r, int bits, int count, int* const* out) {
    for (int k = 0; k < count; ++k) {
        int value = 0;
        // A width of 0 sends no bits but still stores 0, which replaces the value of an earlier
        // frame.
        if (bits > 0) {
            int missing = 0;
            value = static_cast<int>(bits_read(r, bits, &missing));
            if (missing != 0) return false;
        }
        *out[k] = value;
    }
    return true;
}

// Collects the targets that share one bit width and reads them in one go. Long blocks have 11
// values of slen1 and 10 of slen2, short blocks 18 and 18, mixed blocks 17 (8 long bands and 3
// bands of 3 windows) and 18.
bool read_scalefacs_mpeg1(Mp3Stream& s, int gr, int ch) {
    BitReader& r = s.main_data;
    const Mp3GranuleChannel& g = s.granule[gr][ch];
    const int slen1 = LAYER3_SLEN_MPEG1[g.scalefac_compress][0];
    const int slen2 = LAYER3_SLEN_MPEG1[g.scalefac_compress][1];
    auto& lng = s.scalefac_long[ch];
    auto& sht = s.scalefac_short[ch];
    std::array<int*, 39> targets{};
    int n = 0;
    auto flush = [&](int bits) {
        const bool ok = read_scalefacs(r, bits, n, targets.data());
        n = 0;
        return ok;
    };
    if (g.window_switching_flag != 0 && g.block_type == 2) {
        if (g.mixed_block_flag != 0) {
            for (int band = 0; band < 8; ++band)
                targets[n++] = &lng[band];
            for (int band = 3; band < 6; ++band)
                for (int w = 0; w < 3; ++w)
                    targets[n++] = &sht[band][w];
        } else {
            for (int band = 0; band < 6; ++band)
                for (int w = 0; w < 3; ++w)
                    targets[n++] = &sht[band][w];
        }
        if (!flush(slen1)) return false;
        for (int band = 6; band < 12; ++band)
            for (int w = 0; w < 3; ++w)
                targets[n++] = &sht[band][w];
        return flush(slen2);
    }
    static constexpr std::array<int, 5> GROUP_START = {0, 6, 11, 16, 21};
    // Groups 0 and 1 (bands 0 to 10) use slen1, groups 2 and 3 (bands 11 to 20) slen2. A group
    // that granule 1 shares takes no bits.
    for (int group = 0; group < 4; ++group) {
        if (gr == 1 && s.scfsi[ch][group] != 0) continue; // granule-0 values stand
        for (int band = GROUP_START[group]; band < GROUP_START[group + 1]; ++band)
            targets[n++] = &lng[band];
        if (!flush(group < 2 ? slen1 : slen2)) return false;
    }
    return true;
}

bool read_scalefacs_lsf(Mp3Stream& s, int ch) {
    BitReader& r = s.main_data;
    Mp3GranuleChannel& g = s.granule[0][ch];
    // The right channel of an intensity-stereo frame has its own table of widths, indexed by the
    // upper eight of the nine scalefac_compress bits.
    const bool intensity = ch == 1 && s.channels == 2 && (s.header[3] & 0x10) != 0;
    const LsfSlen& sizes = intensity ? LAYER3_LSF_SLEN_INTENSITY[g.scalefac_compress >> 1]
                                     : LAYER3_LSF_SLEN[g.scalefac_compress];
    if (sizes.preflag != 0) g.preflag = 1;
    const bool short_blocks = g.window_switching_flag != 0 && g.block_type == 2;
    const int kind = !short_blocks ? 0 : (g.mixed_block_flag != 0 ? 2 : 1);
    const auto& counts = LAYER3_NR_OF_SFB[sizes.nr_of_sfb_table][kind];

    // Scale factors in transmission order: long bands, or (band, window)
    // pairs band by band (mixed: long bands 0..5, then pairs from band 3).
    auto& lng = s.scalefac_long[ch];
    auto& sht = s.scalefac_short[ch];
    std::array<int*, 39> order{};
    int total = 0;
    if (kind == 0) {
        for (int band = 0; band < 21; ++band)
            order[total++] = &lng[band];
    } else {
        int first_short = 0;
        if (kind == 2) {
            for (int band = 0; band < 6; ++band)
                order[total++] = &lng[band];
            first_short = 3;
        }
        for (int band = first_short; band < 13; ++band)
            for (int w = 0; w < 3; ++w)
                order[total++] = &sht[band][w];
    }
    int next = 0;
    for (int part = 0; part < 4; ++part) {
        // The cut to what is left in the list keeps `next` within the `total` pointers filled in
        // above, whatever the table's counts add up to.
        const int count = std::min<int>(counts[part], total - next);
        if (!read_scalefacs(r, sizes.slen[part], count, order.data() + next)) return false;
        next += count;
    }
    return true;
}

// Decodes one code word of a lookup table: the next `width` bits index it,
// bits beyond the code word go back. Missing bits count as zeros unless the
// code word needs them.
bool decode_lookup(BitReader& r, const std::uint16_t* table, int width, int& value) {
    int missing = 0;
    const std::uint32_t index = bits_read(r, width, &missing);
    const std::uint16_t entry = table[index];
    // The entry's high byte is the number of looked-up bits the code word does not use, its low
    // byte the value. With width 8 and a high byte of 5 the code word has 3 bits. If 2 of the 8
    // bits were missing, 6 are real and 3 go back; if 6 were missing, only 2 are real and decoding
    // fails.
    const int length = width - (entry >> 8);
    const int real = width - missing;
    if (length > real) return false;
    if (bits_push_back(r, real - length) != ZELTO_OK) return false;
    value = entry & 0xFF;
    return true;
}

bool decode_tree(BitReader& r, const HuffmanTreeNode* tree, int& value) {
    int node = 0;
    for (;;) {
        int missing = 0;
        const std::uint32_t bit = bits_read(r, 1, &missing);
        if (missing != 0) return false;
        // A negative child is a leaf that holds -value - 1, so that value 0 (stored as -1) differs
        // from a node number.
        const int child = tree[node].child[bit];
        if (child < 0) {
            value = -child - 1;
            return true;
        }
        node = child;
    }
}

// One magnitude of a big-value pair: its escape bits and its sign bit.
bool finish_value(BitReader& r, int magnitude, int linbits) {
    int missing = 0;
    if (linbits > 0 && magnitude == 15) {
        bits_read(r, linbits, &missing);
        if (missing != 0) return false;
    }
    if (magnitude != 0) {
        bits_read(r, 1, &missing);
        if (missing != 0) return false;
    }
    return true;
}

bool decode_pair(BitReader& r, int table_number) {
    const HuffmanTable& table = HUFFMAN_TABLES[table_number];
    int xy = 0;
    switch (table.kind) {
    // This kind stands for a pair of zeros and takes no bits at all.
    case HuffmanKind::NONE:
        return true;
    case HuffmanKind::LOOKUP:
        if (!decode_lookup(r, table.lookup, table.lookup_bits, xy)) return false;
        break;
    case HuffmanKind::TREE:
        if (!decode_tree(r, table.tree, xy)) return false;
        break;
    }
    // The order is fixed: escape and sign of the first value, then those of the second. For xy =
    // 0xF1 with 4 linbits, the first takes 4 + 1 bits and the second only its sign, 6 bits in all.
    return finish_value(r, xy >> 4, table.linbits) && finish_value(r, xy & 15, table.linbits);
}

bool decode_quadruple(BitReader& r, int count1table_select) {
    int vwxy = 0;
    if (count1table_select == 0) {
        if (!decode_lookup(r, HUFFMAN_COUNT1_A.data(), HUFFMAN_COUNT1_A_BITS, vwxy)) return false;
    } else {
        int missing = 0;
        // The second table is a plain four-bit code with every bit inverted. Bits 0101 give 1010,
        // two nonzero values, so two sign bits follow and the quadruple takes 6 bits.
        vwxy = static_cast<int>(~bits_read(r, 4, &missing) & 15u);
        if (missing != 0) return false;
    }
    for (int bit = 3; bit >= 0; --bit) {
        if ((vwxy >> bit) & 1) {
            int missing = 0;
            bits_read(r, 1, &missing);
            if (missing != 0) return false;
        }
    }
    return true;
}

// Three rows per version, in rate-index order: MPEG-1 at 44100 Hz is row 0, MPEG-2 at 24000 Hz row
// 4, MPEG-2.5 at 8000 Hz row 8.
int sfb_long_row(const Mp3Stream& s) {
    const int version_row = s.version == 10 ? 0 : (s.version == 20 ? 1 : 2);
    return 3 * version_row + ((s.header[2] >> 2) & 3);
}

// Walks the Huffman data of one granule and channel so that exactly
// part2_3_length bits are consumed since `start` (bits available before the
// scale factors).
bool read_huffman(Mp3Stream& s, Mp3GranuleChannel& g, long start) {
    BitReader& r = s.main_data;
    const auto& bounds = LAYER3_SFB_LONG[sfb_long_row(s)];
    // The region bounds are taken from the long-block bands for short blocks too. The limit of 22
    // matters for large counts: 15 + 7 + 2 would give index 24.
    const int region1 = bounds[std::min(g.region0_count + 1, 22)];
    const int region2 = bounds[std::min(g.region0_count + g.region1_count + 2, 22)];

    int i = 0;
    int table = g.table_select[0];
    for (; i < 2 * g.big_values; i += 2) {
        // Testing for equality is enough because the band bounds are even and `i` moves in steps
        // of 2, so neither bound is stepped over.
        if (i == region1) table = g.table_select[1];
        if (i == region2) table = g.table_select[2];
        if (!decode_pair(r, table)) return false;
    }
    auto consumed = [&] { return start - bits_available(r); };
    while (i < COUNT1_END && consumed() < g.part2_3_length) {
        if (!decode_quadruple(r, g.count1table_select)) return false;
        i += 4;
    }
    // With a part2_3_length of 100, having consumed 103 bits gives 3, which go back so that the
    // next granule starts at its own first bit. Having consumed 90 gives -10, and ten stuffing
    // bits are still read.
    const long excess = consumed() - g.part2_3_length;
    g.fixup_bits = static_cast<int>(excess);
    if (excess > 0) {
        // The last quadruple ran past the granule: it is not part of it.
        if (bits_push_back(r, static_cast<int>(std::min(excess, 65L))) != ZELTO_OK) return false;
    } else {
        // Stuffing is read, not skipped, so that it reaches the copy of the main data; 70 bits go
        // as 32, 32 and 6.
        for (long left = -excess; left > 0;) {
            const int chunk = static_cast<int>(std::min(left, 32L));
            int missing = 0;
            bits_read(r, chunk, &missing);
            if (missing != 0) return false;
            left -= chunk;
        }
    }
    return true;
}

zelto_status parse_frame_body(Mp3Stream& s) {
    const bool mpeg1 = is_mpeg1(s);
    const bool crc = (s.header[1] & 0x01) == 0;
    // Padding is added after the division has rounded down. An MPEG-1 frame of 128 kbit/s at 44100
    // Hz has 18432000 / 44100 = 417 bytes, or 418 with padding. The other versions carry half the
    // samples per frame, hence the doubled rate.
    const int padding = (s.header[2] >> 1) & 1;
    const int frame_length =
        s.bitrate * 144000 / (mpeg1 ? s.sample_rate : 2 * s.sample_rate) + padding;

    std::array<std::uint8_t, MP3_MAX_SIDE_INFO> local{};
    // A second reader on the same source, with `pending` set to exactly the side information's
    // length so that it cannot take bytes of the payload behind it.
    BitReader side{};
    bits_init(side, s.read_fn, s.read_context, local.data(), static_cast<int>(local.size()));
    side.pending = s.side_info_length;
    if (bits_load_pending(side) != ZELTO_OK || side.buffered != s.side_info_length)
        return ZELTO_MP3_ENDED;
    std::memcpy(s.side_info_bytes.data(), local.data(),
                static_cast<std::size_t>(s.side_info_length));

    // For 417 bytes in MPEG-1 stereo this leaves 417 - 4 - 32 = 381 bytes, or 379 when a CRC is
    // present.
    const int payload = frame_length - 4 - s.side_info_length - (crc ? 2 : 0);
    if (payload < 0) {
        s.status = MP3_STATUS_STOPPED;
        return ZELTO_MP3_INVALID_FRAME;
    }
    // Announces the payload to the reader without loading it. If the main data turns out bad, the
    // next call still knows from `pending` how many bytes lie before the next header.
    s.main_data.pending += payload;
    if (!parse_side_info(s, side)) {
        s.status = MP3_STATUS_STOPPED;
        return ZELTO_MP3_INVALID_FRAME;
    }
    // Main data starts main_data_begin bytes before this payload, so anything older, such as the
    // previous frame's ancillary data, is dropped. With 381 bytes of payload and a main_data_begin
    // of 100 the newest 481 bytes stay. Too few held bytes fail this frame only.
    if (bits_keep_newest(s.main_data, payload + s.main_data_begin) != ZELTO_OK)
        return ZELTO_MP3_INVALID_FRAME;

    const int granules = mpeg1 ? 2 : 1;
    for (int gr = 0; gr < granules; ++gr) {
        for (int ch = 0; ch < s.channels; ++ch) {
            // Taken before the scale factors because part2_3_length counts them as well. Granule 0
            // has to come first, as granule 1 may reuse its scale factors.
            const long start = bits_available(s.main_data);
            const bool scalefacs_ok =
                mpeg1 ? read_scalefacs_mpeg1(s, gr, ch) : read_scalefacs_lsf(s, ch);
            if (!scalefacs_ok || !read_huffman(s, s.granule[gr][ch], start))
                return ZELTO_MP3_INVALID_FRAME;
        }
    }
    return ZELTO_OK;
}

// Loads the rest of the previous frame's payload. Bytes that no later
// main_data_begin can reach are dropped first when they would not fit the
// ring, so a frame with much ancillary data never overruns it.
zelto_status load_previous_payload(BitReader& r) {
    // The next main_data_begin counts back from the end of this payload, so the newest 511 bytes
    // are enough. With 300 bytes buffered and 900 pending, 1200 exceed the ring's 1024 and the
    // older ones are dropped.
    if (r.pending > r.ring_size - r.buffered) {
        const long held = r.window_bits / 8 + static_cast<long>(r.buffered) + r.pending;
        if (held > MAX_MAIN_DATA_BEGIN && bits_keep_newest(r, MAX_MAIN_DATA_BEGIN) != ZELTO_OK)
            return ZELTO_MP3_ENDED;
    }
    return bits_load_pending(r);
}

} // namespace

Mp3Stream* mp3_open(Mp3ReadFn read_fn, void* context, Mp3Allocator allocator) {
    if (read_fn == nullptr || allocator.allocate == nullptr || allocator.release == nullptr)
        return nullptr;
    void* block = allocator.allocate(sizeof(Mp3Stream));
    if (block == nullptr) return nullptr;
    auto* ring = static_cast<std::uint8_t*>(allocator.allocate(MP3_RING_SIZE));
    if (ring == nullptr) {
        allocator.release(block);
        return nullptr;
    }
    // Constructs the record in the caller's raw memory, so the allocator has to return blocks
    // aligned for Mp3Stream.
    auto* stream = new (block) Mp3Stream{};
    stream->magic = MP3_STREAM_MAGIC;
    stream->allocator = allocator;
    stream->read_fn = read_fn;
    stream->read_context = context;
    bits_init(stream->main_data, read_fn, context, ring, MP3_RING_SIZE);
    stream->main_data.ring_owned = true;
    return stream;
}

void mp3_close(Mp3Stream* stream) {
    if (stream == nullptr || stream->magic != MP3_STREAM_MAGIC) return;
    // Copied out first because the allocator is stored in the very block that is released last.
    const Mp3ReleaseFn release = stream->allocator.release;
    if (stream->main_data.ring_owned) release(stream->main_data.ring);
    stream->magic = 0;
    stream->~Mp3Stream();
    release(stream);
}

zelto_status mp3_read_frame(Mp3Stream* stream) {
    if (stream == nullptr || stream->magic != MP3_STREAM_MAGIC) return ZELTO_BAD_ARGUMENT;
    Mp3Stream& s = *stream;
    // A stopped stream stays stopped: without a valid header and side information, the place of
    // the next frame is unknown.
    if (s.status == MP3_STATUS_STOPPED) return ZELTO_MP3_INVALID_FRAME;
    if (s.status == MP3_STATUS_PARSED && load_previous_payload(s.main_data) != ZELTO_OK)
        return ZELTO_MP3_ENDED;
    if (s.status == MP3_STATUS_NEW || s.status == MP3_STATUS_PARSED) {
        if (read_fully(s, s.header.data(), 4) < 4) return ZELTO_MP3_ENDED;
        // If skipping the CRC then fails, this status makes the next call keep the header it has
        // and not read four new bytes.
        s.status = MP3_STATUS_HEADER_READ;
    }
    if (!header_is_valid(s.header)) {
        s.status = MP3_STATUS_STOPPED;
        return ZELTO_MP3_INVALID_FRAME;
    }
    decode_header(s);
    if ((s.header[1] & 0x01) == 0) {
        // A null buffer asks the source to pass over the two CRC bytes without storing them.
        if (s.read_fn(s.read_context, nullptr, 2) != 2) return ZELTO_MP3_ENDED;
    }
    // Set before the body is parsed, so a frame whose main data is bad does not end the stream;
    // parse_frame_body changes the status to stopped where going on is impossible.
    s.status = MP3_STATUS_PARSED;
    return parse_frame_body(s);
}
