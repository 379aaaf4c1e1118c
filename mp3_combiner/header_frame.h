#pragma once
// The header frame at the start of a combined file: a Layer III frame with
// no audio (all part2_3_length zero) that carries a Xing header (frame and
// byte counts, a 100-entry seek table) and the LAME extension (encoder delay
// and padding, so that players trim the start and the end; music length and
// CRCs). The layout is the one lame writes in the first frame of its files
// when run without -t; fields that only lame's own settings could fill
// (lowpass, replay gain, ATH, preset, ...) are written as "unknown".

#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr int XING_TOC_ENTRIES = 100;
// Xing header with all four fields (tag, flags, frames, bytes, TOC, quality).
inline constexpr int XING_HEADER_LENGTH = 4 + 4 + 4 + 4 + XING_TOC_ENTRIES + 4;
// The LAME extension behind it, its own CRC included.
inline constexpr int LAME_EXTENSION_LENGTH = 36;
// Encoder delay and padding are 12-bit fields.
inline constexpr int LAME_MAX_DELAY = 4095;
// lame's own encoder delay in samples; a decoder adds its 529 of synthesis
// delay, so players skip 1105 samples in all.
inline constexpr int LAME_ENCODER_DELAY = 576;
// The least padding lame leaves behind the last sample.
inline constexpr int LAME_MIN_PADDING = 576;
// The longest header frame: 128 kbit/s at 32000 Hz.
inline constexpr int MAX_HEADER_FRAME_LENGTH = 576;

// What the header frame says about the audio frames behind it.
struct HeaderFrameFields {
    std::array<std::uint8_t, 4> first_header{}; // first audio frame's header: version, rate, mode
    std::uint32_t frames = 0;                   // audio frames, the header frame not counted
    std::uint32_t bytes = 0;                    // header frame and audio frames
    std::array<std::uint8_t, XING_TOC_ENTRIES> toc{};
    bool variable_rate = true;              // "Xing"; "Info" when every frame has one bit rate
    int encoder_delay = LAME_ENCODER_DELAY; // samples, 0..4095
    int padding = 0;                        // samples, 0..4095
    std::uint16_t music_crc = 0;            // CRC-16 of the audio frames' bytes
};

// CRC-16 as the LAME extension uses it (polynomial 0x8005, bits reflected,
// start value 0), continued over `count` bytes.
std::uint16_t lame_crc16(std::uint16_t crc, const std::uint8_t* bytes, std::size_t count);

// Length in bytes of the header frame for the first audio frame's header:
// lame's choice, 128 kbit/s for MPEG-1, 64 for MPEG-2, 32 for MPEG-2.5.
int header_frame_length(const std::array<std::uint8_t, 4>& first_header);

// Writes the header frame (header_frame_length bytes) to `out`: the first
// audio frame's header with that bit rate, no CRC and no padding, zero side
// information, the Xing header and the LAME extension, zeros behind.
void build_header_frame(const HeaderFrameFields& fields, std::uint8_t* out);

// The seek table: entry i is 256 times the offset of the frame at i percent
// of the audio frames (counted from the header frame's first byte) over
// `bytes`, at most 255. `frame_offset(k)` gives the offset of audio frame k.
template <typename OffsetOf>
std::array<std::uint8_t, XING_TOC_ENTRIES>
xing_seek_table(std::uint32_t frames, std::uint32_t bytes, OffsetOf frame_offset) {
    std::array<std::uint8_t, XING_TOC_ENTRIES> toc{};
    if (frames == 0 || bytes == 0) return toc;
    for (int i = 0; i < XING_TOC_ENTRIES; ++i) {
        const std::uint64_t frame = std::uint64_t(i) * frames / XING_TOC_ENTRIES;
        const std::uint64_t entry = std::uint64_t(frame_offset(frame)) * 256 / bytes;
        toc[std::size_t(i)] = std::uint8_t(entry > 255 ? 255 : entry);
    }
    return toc;
}
