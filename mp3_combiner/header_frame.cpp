#include "mp3_combiner/header_frame.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "mp3_combiner/frame_bitrates.h"

namespace {

// The encoder string lame writes; decoders look for "LAME" before they read
// the delay and padding.
constexpr char LAME_VERSION[] = "LAME3.100";
constexpr std::uint32_t XING_ALL_FIELDS = 0x0F; // frames, bytes, TOC, quality
// Bit-rate indexes of lame's header frame: 128 kbit/s (MPEG-1), 64 (MPEG-2),
// 32 (MPEG-2.5).
constexpr int HEADER_INDEX_MPEG1 = 9;
constexpr int HEADER_INDEX_MPEG2 = 8;
constexpr int HEADER_INDEX_MPEG25 = 4;

constexpr std::array<std::uint16_t, 256> CRC16_TABLE = [] {
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned crc = i;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xA001u : crc >> 1;
        table[i] = static_cast<std::uint16_t>(crc);
    }
    return table;
}();

int version_of(const std::array<std::uint8_t, 4>& header) {
    if ((header[1] & 0x10) == 0) return 25;
    return (header[1] & 0x08) != 0 ? 10 : 20;
}

int sample_rate_of(const std::array<std::uint8_t, 4>& header) {
    static constexpr int BASE[4] = {44100, 48000, 32000, 32000};
    const int base = BASE[(header[2] >> 2) & 3];
    const int version = version_of(header);
    return version == 10 ? base : version == 20 ? base / 2 : base / 4;
}

int side_info_length_of(const std::array<std::uint8_t, 4>& header) {
    const bool mono = (header[3] >> 6) == 3;
    if (version_of(header) == 10) return mono ? 17 : 32;
    return mono ? 9 : 17;
}

int header_bitrate_index(int version) {
    return version == 10   ? HEADER_INDEX_MPEG1
           : version == 20 ? HEADER_INDEX_MPEG2
                           : HEADER_INDEX_MPEG25;
}

void put_be32(std::uint8_t* out, std::uint32_t value) {
    out[0] = static_cast<std::uint8_t>(value >> 24);
    out[1] = static_cast<std::uint8_t>(value >> 16);
    out[2] = static_cast<std::uint8_t>(value >> 8);
    out[3] = static_cast<std::uint8_t>(value);
}

// The misc byte: source rate (two bits), unwise settings (none), stereo mode
// as the frames carry it, noise shaping (unknown).
std::uint8_t misc_byte(const std::array<std::uint8_t, 4>& header) {
    const int rate = sample_rate_of(header);
    const int source = rate <= 32000 ? 0 : rate <= 44100 ? 1 : rate <= 48000 ? 2 : 3;
    // Header modes stereo, joint, dual, mono as the extension codes them.
    static constexpr int STEREO_MODE[4] = {1, 3, 2, 0};
    return static_cast<std::uint8_t>(source << 6 | STEREO_MODE[header[3] >> 6] << 2);
}

} // namespace

std::uint16_t lame_crc16(std::uint16_t crc, const std::uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        crc = static_cast<std::uint16_t>((crc >> 8) ^ CRC16_TABLE[(crc ^ bytes[i]) & 0xFF]);
    return crc;
}

int header_frame_length(const std::array<std::uint8_t, 4>& first_header) {
    const int version = version_of(first_header);
    const int kbps = layer3_kbps_table(version)[std::size_t(header_bitrate_index(version))];
    const int rate = sample_rate_of(first_header);
    return kbps * 144000 / (version == 10 ? rate : 2 * rate);
}

void build_header_frame(const HeaderFrameFields& fields, std::uint8_t* out) {
    const std::array<std::uint8_t, 4>& first = fields.first_header;
    const int length = header_frame_length(first);
    const int side_info_length = side_info_length_of(first);
    assert(length >= 4 + side_info_length + XING_HEADER_LENGTH + LAME_EXTENSION_LENGTH);
    std::memset(out, 0, std::size_t(length));

    // Same version, rate and mode as the audio; no CRC, no padding. The side
    // information stays zero: main_data_begin 0 and no granule bits.
    out[0] = first[0];
    out[1] = static_cast<std::uint8_t>(first[1] | 0x01);
    out[2] =
        static_cast<std::uint8_t>(header_bitrate_index(version_of(first)) << 4 | (first[2] & 0x0D));
    out[3] = first[3];

    std::uint8_t* xing = out + 4 + side_info_length;
    std::memcpy(xing, fields.variable_rate ? "Xing" : "Info", 4);
    put_be32(xing + 4, XING_ALL_FIELDS);
    put_be32(xing + 8, fields.frames);
    put_be32(xing + 12, fields.bytes);
    std::copy(fields.toc.begin(), fields.toc.end(), xing + 16);
    // Quality (xing + 116) stays 0: lame's settings are not known here.

    std::uint8_t* lame = xing + XING_HEADER_LENGTH;
    std::memcpy(lame, LAME_VERSION, 9);
    // lame + 9: revision 0, VBR method unknown; + 10: lowpass unknown;
    // + 11..18: peak and replay gains not computed; + 19: no flags, ATH
    // unknown; + 20: bit rate unknown. All zero.
    const int delay = std::clamp(fields.encoder_delay, 0, LAME_MAX_DELAY);
    const int padding = std::clamp(fields.padding, 0, LAME_MAX_DELAY);
    lame[21] = static_cast<std::uint8_t>(delay >> 4);
    lame[22] = static_cast<std::uint8_t>((delay & 0x0F) << 4 | padding >> 8);
    lame[23] = static_cast<std::uint8_t>(padding & 0xFF);
    lame[24] = misc_byte(first);
    // + 25: no gain change; + 26, 27: surround and preset unknown.
    put_be32(lame + 28, fields.bytes);
    lame[32] = static_cast<std::uint8_t>(fields.music_crc >> 8);
    lame[33] = static_cast<std::uint8_t>(fields.music_crc & 0xFF);
    // The extension's own CRC covers the frame up to the CRC itself.
    const std::uint16_t tag_crc = lame_crc16(0, out, std::size_t(lame + 34 - out));
    lame[34] = static_cast<std::uint8_t>(tag_crc >> 8);
    lame[35] = static_cast<std::uint8_t>(tag_crc & 0xFF);
}
