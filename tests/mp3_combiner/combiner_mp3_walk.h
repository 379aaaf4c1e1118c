#pragma once
// A minimal Layer III frame walker for checking combined files: frame
// headers, lengths, main_data_begin and the part2_3_length sum read straight
// from the side information, and the payload bytes of all frames laid end to
// end (the byte stream main_data_begin points into). Written apart from the
// combiner's parser so that the two check each other.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/mp3_combiner/combiner_test_util.h"

namespace combiner_test {

struct WalkedFrame {
    std::size_t offset = 0; // in the file
    int length = 0;         // bytes
    std::array<std::uint8_t, 4> header{};
    int version = 0; // 10, 20, 25
    int sample_rate = 0;
    int bitrate_index = 0;
    bool crc = false;
    int channels = 0;
    Bytes side_info;
    int main_data_begin = 0;
    int main_bits = 0;             // sum of part2_3_length
    std::size_t payload_start = 0; // of this frame's payload in `payload`
    std::size_t main_start = 0;    // of its main data in `payload`
};

struct WalkedStream {
    std::vector<WalkedFrame> frames;
    Bytes payload;
    std::size_t end = 0; // file offset behind the last frame
};

inline int walk_bits(const Bytes& bytes, int& bit, int count) {
    int value = 0;
    for (int i = 0; i < count; ++i, ++bit) {
        value = value * 2 + ((bytes[std::size_t(bit / 8)] >> (7 - bit % 8)) & 1);
    }
    return value;
}

// Unpadded frame length in bytes.
inline int walk_frame_size(int version, int sample_rate, int bitrate_index) {
    static constexpr int KBPS1[16] = {0,   32,  40,  48,  56,  64,  80,  96,
                                      112, 128, 160, 192, 224, 256, 320, 0};
    static constexpr int KBPS2[16] = {0,  8,  16, 24,  32,  40,  48,  56,
                                      64, 80, 96, 112, 128, 144, 160, 0};
    const int kbps = (version == 10 ? KBPS1 : KBPS2)[bitrate_index];
    return kbps * 144000 / (version == 10 ? sample_rate : 2 * sample_rate);
}

// Walks frames from `start` while they are well formed and whole.
inline WalkedStream walk_frames(const Bytes& file, std::size_t start) {
    static constexpr int RATES[3] = {44100, 48000, 32000};
    WalkedStream walked;
    std::size_t pos = start;
    while (pos + 4 <= file.size()) {
        const std::uint8_t* h = &file[pos];
        if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0 || (h[1] & 0x06) != 0x02) break;
        const int bitrate_index = h[2] >> 4;
        const int rate_index = (h[2] >> 2) & 3;
        if (bitrate_index == 0 || bitrate_index == 15 || rate_index == 3) break;
        WalkedFrame f;
        f.offset = pos;
        std::copy(h, h + 4, f.header.begin());
        f.version = (h[1] & 0x10) == 0 ? 25 : (h[1] & 0x08) != 0 ? 10 : 20;
        f.sample_rate = RATES[rate_index] / (f.version == 10 ? 1 : f.version == 20 ? 2 : 4);
        f.bitrate_index = bitrate_index;
        f.crc = (h[1] & 1) == 0;
        f.channels = (h[3] >> 6) == 3 ? 1 : 2;
        f.length = walk_frame_size(f.version, f.sample_rate, bitrate_index) + ((h[2] >> 1) & 1);
        if (pos + std::size_t(f.length) > file.size()) break;
        const int side_length =
            f.version == 10 ? (f.channels == 1 ? 17 : 32) : (f.channels == 1 ? 9 : 17);
        const std::size_t side_at = pos + 4 + (f.crc ? 2 : 0);
        f.side_info.assign(file.begin() + long(side_at),
                           file.begin() + long(side_at) + side_length);
        int bit = 0;
        if (f.version == 10) {
            f.main_data_begin = walk_bits(f.side_info, bit, 9);
            bit += (f.channels == 1 ? 5 : 3) + 4 * f.channels;
            for (int i = 0; i < 2 * f.channels; ++i) {
                f.main_bits += walk_bits(f.side_info, bit, 12);
                bit += 47;
            }
        } else {
            f.main_data_begin = walk_bits(f.side_info, bit, 8);
            bit += f.channels == 1 ? 1 : 2;
            for (int i = 0; i < f.channels; ++i) {
                f.main_bits += walk_bits(f.side_info, bit, 12);
                bit += 51;
            }
        }
        f.payload_start = walked.payload.size();
        f.main_start = f.payload_start - std::min(f.payload_start, std::size_t(f.main_data_begin));
        walked.payload.insert(walked.payload.end(), file.begin() + long(side_at) + side_length,
                              file.begin() + long(pos) + f.length);
        walked.frames.push_back(f);
        pos += std::size_t(f.length);
    }
    walked.end = pos;
    return walked;
}

// The main data of frame `k`: its whole bytes, and the valid bits of the
// last byte, if any (the rest of that byte is not defined).
inline Bytes main_data_of(const WalkedStream& walked, std::size_t k, int& last_bits) {
    const WalkedFrame& f = walked.frames[k];
    const std::size_t length = std::size_t((f.main_bits + 7) / 8);
    last_bits = f.main_bits % 8;
    return Bytes(walked.payload.begin() + long(f.main_start),
                 walked.payload.begin() + long(f.main_start + length));
}

// The Xing header and LAME extension of a header frame, read by their
// published layout, and the two CRCs recomputed bit by bit.
struct HeaderFrameView {
    bool found = false;
    std::string tag; // "Xing" or "Info"
    std::uint32_t flags = 0, frames = 0, bytes = 0, quality = 0;
    std::array<std::uint8_t, 100> toc{};
    std::string encoder; // "LAME3.100"
    Bytes extension;     // the 36 bytes of the LAME extension
    int delay = 0, padding = 0;
    std::uint32_t music_length = 0;
    std::uint16_t music_crc = 0, tag_crc = 0;
    std::uint16_t computed_music_crc = 0, computed_tag_crc = 0;
    bool silent = false; // every part2_3_length of the frame is 0
};

inline std::uint16_t crc16_bitwise(const std::uint8_t* bytes, std::size_t count) {
    unsigned crc = 0;
    for (std::size_t i = 0; i < count; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return std::uint16_t(crc);
}

inline std::uint32_t be32_at(const Bytes& file, std::size_t at) {
    return std::uint32_t(file[at]) << 24 | std::uint32_t(file[at + 1]) << 16 |
           std::uint32_t(file[at + 2]) << 8 | file[at + 3];
}

// Reads the header frame, the first of `walked`; the music CRC covers the
// frames behind it up to the end of the last frame walked.
inline HeaderFrameView read_header_frame(const Bytes& file, const WalkedStream& walked) {
    HeaderFrameView view;
    if (walked.frames.empty()) return view;
    const WalkedFrame& f = walked.frames[0];
    const std::size_t at = f.offset + 4 + (f.crc ? 2 : 0) + f.side_info.size();
    if (at + 120 + 36 > f.offset + std::size_t(f.length)) return view;
    view.tag.assign(file.begin() + long(at), file.begin() + long(at) + 4);
    if (view.tag != "Xing" && view.tag != "Info") return view;
    view.found = true;
    view.silent = f.main_bits == 0;
    view.flags = be32_at(file, at + 4);
    view.frames = be32_at(file, at + 8);
    view.bytes = be32_at(file, at + 12);
    std::copy(file.begin() + long(at) + 16, file.begin() + long(at) + 116, view.toc.begin());
    view.quality = be32_at(file, at + 116);
    const std::size_t lame = at + 120;
    view.extension.assign(file.begin() + long(lame), file.begin() + long(lame) + 36);
    view.encoder.assign(file.begin() + long(lame), file.begin() + long(lame) + 9);
    view.delay = file[lame + 21] << 4 | file[lame + 22] >> 4;
    view.padding = (file[lame + 22] & 0x0F) << 8 | file[lame + 23];
    view.music_length = be32_at(file, lame + 28);
    view.music_crc = std::uint16_t(file[lame + 32] << 8 | file[lame + 33]);
    view.tag_crc = std::uint16_t(file[lame + 34] << 8 | file[lame + 35]);
    view.computed_tag_crc = crc16_bitwise(&file[f.offset], lame + 34 - f.offset);
    const std::size_t music = f.offset + std::size_t(f.length);
    view.computed_music_crc = crc16_bitwise(file.data() + music, walked.end - music);
    return view;
}

} // namespace combiner_test
