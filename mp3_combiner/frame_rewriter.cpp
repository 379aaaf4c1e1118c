/*
 * Lays out Layer III frames again so that packets travel behind each frame's main data, at the
 * smallest bit rate that fits. write_combined_frame drives the rest: it fills the previous frame's
 * spare bytes, picks a rate, then emits header, side information, main data and packets through
 * sink_write. The spare bytes it returns are not yet written, so they have to come back as `slack`
 * in the next call, or go to write_fill after the last frame.
 */
#include "mp3_combiner/frame_rewriter.h"

#include <algorithm>
#include <cassert>

#include "mp3_combiner/frame_bitrates.h"
#include "mp3_combiner/header_frame.h"

namespace {

// Splits versions as layer3_kbps_table does, so that the rate table and the length formula stay
// matched.
bool is_mpeg1(int version) {
    return version != 20 && version != 25;
}

} // namespace

// Unpadded length, rounded down: MPEG-1 at 44100 Hz and 128 kbit/s gives 18432000 / 44100 = 417
// bytes.
int frame_size(int version, int sample_rate, int bitrate_index) {
    assert(bitrate_index >= 1 && bitrate_index <= 14 && sample_rate > 0);
    const unsigned divisor =
        static_cast<unsigned>(is_mpeg1(version) ? sample_rate : 2 * sample_rate);
    const unsigned kbps = static_cast<unsigned>(layer3_kbps_table(version)[bitrate_index]);
    return static_cast<int>(kbps * 144000u / divisor);
}

BitrateChoice choose_bitrate(int version, int sample_rate, int need) {
    for (int index = 1; index <= 14; ++index) {
        const int size = frame_size(version, sample_rate, index);
        // Padding adds one byte and is used just when that byte closes the gap: for MPEG-1 at
        // 44100 Hz, need 418 takes 128 kbit/s padded, need 417 the same rate unpadded.
        if (size + 1 >= need) {
            const int padding = size + 1 == need ? 1 : 0;
            return {index, padding, size + padding, true};
        }
    }
    return {14, 1, frame_size(version, sample_rate, 14) + 1, false};
}

// Setting the low bit of byte 1 declares the frame free of a CRC, so the side information follows
// the header directly.
std::array<std::uint8_t, 4> rewrite_header(const std::array<std::uint8_t, 4>& header,
                                           const BitrateChoice& choice) {
    // Byte 2 keeps the sample-rate index and the private bit (mask 0x0D).
    return {header[0], static_cast<std::uint8_t>(header[1] | 0x01),
            static_cast<std::uint8_t>(choice.index * 16 + choice.padding * 2 + (header[2] & 0x0D)),
            header[3]};
}

void rewrite_side_info(const Mp3FrameView& frame, int main_data_begin, std::uint8_t* out) {
    const int length = frame.side_info_length;
    const std::uint8_t* in = frame.side_info_bytes;
    if (is_mpeg1(frame.version)) {
        assert(main_data_begin >= 0 && main_data_begin < 512 && length >= 2);
        out[0] = static_cast<std::uint8_t>(main_data_begin >> 1);
        // MPEG-1's field has nine bits, the last one atop byte 1: 301 is stored as 150 and 128.
        out[1] = static_cast<std::uint8_t>((main_data_begin & 1) * 128 + (in[1] & 0x7F));
        std::copy(in + 2, in + length, out + 2);
    } else {
        assert(main_data_begin >= 0 && main_data_begin < 256 && length >= 1);
        out[0] = static_cast<std::uint8_t>(main_data_begin & 0xFF);
        std::copy(in + 1, in + length, out + 1);
    }
}

void sink_write(ByteSink& sink, const std::uint8_t* bytes, int count) {
    if (count <= 0) return;
    // A sink without a file still counts, so a dry run gets the same offsets and CRC.
    if (sink.file != nullptr) std::fwrite(bytes, 1, static_cast<std::size_t>(count), sink.file);
    if (sink.counts_crc) sink.crc = lame_crc16(sink.crc, bytes, static_cast<std::size_t>(count));
    sink.bytes += static_cast<std::uint64_t>(count);
}

void write_fill(std::FILE* output, int count) {
    ByteSink sink{output};
    write_fill(sink, count);
}

void write_fill(ByteSink& sink, int count) {
    static constexpr auto fill = [] {
        std::array<std::uint8_t, 256> bytes{};
        bytes.fill(FILL_BYTE);
        return bytes;
    }();
    while (count > 0) {
        const int chunk = std::min(count, static_cast<int>(fill.size()));
        sink_write(sink, fill.data(), chunk);
        count -= chunk;
    }
}

int write_combined_frame(const Mp3FrameView& frame, ByteSink& sink, const std::uint8_t* main_data,
                         int main_length, const std::uint8_t* packets, int packet_length, int slack,
                         BitrateHistogram& histogram) {
    assert(slack >= 0 && main_length >= 0 && packet_length >= 0);
    int m = main_length;
    int p = packet_length;

    // The previous frame's spare bytes take the start of this frame's main
    // data, then of its packets, then fill.
    if (slack <= m) {
        sink_write(sink, main_data, slack);
        main_data += slack;
        m -= slack;
    } else {
        sink_write(sink, main_data, m);
        const int rest = slack - m;
        m = 0;
        if (rest <= p) {
            sink_write(sink, packets, rest);
            packets += rest;
            p -= rest;
        } else {
            // With slack 100, 60 main bytes and 30 packet bytes, 10 bytes of fill remain and
            // nothing is left for this frame's own body.
            sink_write(sink, packets, p);
            write_fill(sink, rest - p);
            p = 0;
        }
    }

    const int fixed = 4 + frame.side_info_length;
    int need = fixed + m + p;
    BitrateChoice choice = choose_bitrate(frame.version, frame.sample_rate, need);
    if (!choice.fits) {
        p = 0;
        const int carried = fixed + m;
        // Packets give way first; main data loses its tail just when even the highest rate cannot
        // hold it alone.
        if (choice.frame_length >= carried) {
            combine_say(sink.messages, "Warning! Dropping Zelto bits (too big bitrate)\n");
            need = carried;
        } else {
            combine_say(sink.messages, "WARNING! Dropping MP3 bits (too big bitrate)\n");
            m -= carried - choice.frame_length;
            need = choice.frame_length;
        }
    }
    histogram.counts[static_cast<std::size_t>(choice.index)] += 1;

    const std::array<std::uint8_t, 4> header = rewrite_header(frame.header, choice);
    sink_write(sink, header.data(), 4);
    std::array<std::uint8_t, 32> side_info{};
    assert(frame.side_info_length <= static_cast<int>(side_info.size()));
    // `slack` still has its value from entry: the decoder steps back that many bytes to where this
    // frame's data began.
    rewrite_side_info(frame, slack, side_info.data());
    sink_write(sink, side_info.data(), frame.side_info_length);
    sink_write(sink, main_data, m);
    sink_write(sink, packets, p);
    return choice.frame_length - need;
}
