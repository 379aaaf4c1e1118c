// Inside the sample-file library: the per-format operations and their row,
// the byte source and the sample codings that the container modules build
// on. Not for callers of the library.
#pragma once

#include <cstdint>
#include <cstdio>

#include "sample_file/sample_file.h"

// An internal sample carries the 16-bit sample in its upper 16 bits.
inline constexpr int32_t SAMPLE_END = 0x7FFFFFFF;
inline constexpr int64_t SAMPLES_UNKNOWN = INT64_MIN; // SampleWriter::samples_left
inline constexpr int BYTE_SOURCE_END = -1; // next_byte() at the end of the file

using HeaderReader = int (*)(SampleReader& reader, uint32_t magic);      // 1 accepted, 0 refused
using HeaderWriter = int (*)(SampleWriter& writer, SampleFileType code); // 1 written, 0 failed

// One format: how its header is read, its samples decoded (the header reader
// may install another decoder for the coding the header names), its header
// written, its samples encoded and its file finished. The write operations
// are null for a read-only format.
struct SampleFormat {
    HeaderReader read_header;
    SampleDecoder decode;
    HeaderWriter write_header;
    SampleEncoder encode;
    SampleFinisher finish;
};

// A big-endian 32-bit field of a header held in memory.
inline uint32_t load_be32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

inline void store_be32(uint8_t* p, uint32_t value) {
    p[0] = uint8_t(value >> 24);
    p[1] = uint8_t(value >> 16);
    p[2] = uint8_t(value >> 8);
    p[3] = uint8_t(value);
}

// Rates a sample-file header may give: no sound has a rate outside, and
// every product the programs form with it (twice it, bits per second of a
// stereo 32-bit frame... within 31 bits for the first) stays in range.
inline constexpr int64_t MAX_SAMPLE_RATE = 268435455;

// Refuses, with a message, a rate from a file's header that no sound has.
bool header_rate_ok(const SampleMessages& messages, int64_t rate);

// Formats a message as printf does and hands it to `messages` (standard
// error when it names no sink).
void sample_say(const SampleMessages& messages, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// The reader's byte source: pending bytes first, then the stream.
// Returns 0..255 or BYTE_SOURCE_END.
int next_byte(SampleReader& reader);

// Sample codings. Decoders take their bytes from next_byte() and return an
// internal sample or SAMPLE_END; encoders write to the writer's stream and
// return 1 when every byte was written.
int32_t decode_u8(SampleReader& reader);
int32_t decode_s8(SampleReader& reader);
int32_t decode_u16_be(SampleReader& reader);
int32_t decode_s16_be(SampleReader& reader);
int32_t decode_s16_le(SampleReader& reader);
int32_t decode_s32_le(SampleReader& reader);
int32_t decode_ulaw(SampleReader& reader);
int32_t decode_alaw(SampleReader& reader);
int32_t decode_s24_le(SampleReader& reader);
int32_t
decode_f32_le(SampleReader& reader); // IEEE float: scaled by 32768, rounded, clipped to 16 bits
int32_t decode_f64_le(SampleReader& reader);
int encode_u8(SampleWriter& writer, int32_t sample);
int encode_s8(SampleWriter& writer, int32_t sample);
int encode_u16_be(SampleWriter& writer, int32_t sample);
int encode_s16_be(SampleWriter& writer, int32_t sample);
int encode_s16_le(SampleWriter& writer, int32_t sample);
int encode_s32_le(SampleWriter& writer, int32_t sample);
int encode_ulaw(SampleWriter& writer, int32_t sample);

// G.711 u-law and A-law.
int16_t ulaw_expand(uint8_t code);
uint8_t ulaw_compress(int16_t value);
int16_t alaw_expand(uint8_t code);
// A float sample as a 16-bit one: times 32768, rounded to nearest (ties to
// even), clipped to -32768..32767; NaN gives 0.
int16_t float_to_16(double value);

// The operations of the format rows, one set per container module.
// Header-less files (codes 0 to 3, 7 and 13)
int raw8_read_header(SampleReader& reader, uint32_t magic);
int raw16_read_header(SampleReader& reader, uint32_t magic);
int raw_stereo_read_header(SampleReader& reader, uint32_t magic);
int raw8_write_header(SampleWriter& writer, SampleFileType code);
int raw16_write_header(SampleWriter& writer, SampleFileType code);
int raw_ulaw_write_header(SampleWriter& writer, SampleFileType code);
int raw_finish(SampleWriter& writer);
// RIFF WAVE (codes 8 to 11)
int wav_read_header(SampleReader& reader, uint32_t magic);
int32_t wav_decode_ulaw(SampleReader& reader);
int32_t wav_decode_u8(SampleReader& reader);
int32_t wav_decode_s16(SampleReader& reader);
// Runs of 16-bit samples on a little-endian host, where the file's bytes are
// the samples' own: `count` samples read (fewer at the end of the data) or
// written (1 when every byte was written, else 0) in one call, the same
// bytes and counts as sample by sample.
int wav_read_s16_run(SampleReader& reader, int16_t* samples, int count);
// Runs of 24-bit and 32-bit integer and of float samples (on any host): the
// same samples and counts as sample by sample through their decoders,
// converted a buffer at a time. wav_is_wide tells which decoders these are.
bool wav_is_wide(SampleDecoder decoder);
int wav_read_wide_run(SampleReader& reader, int16_t* samples, int count);
int wav_write_s16_run(SampleWriter& writer, const int16_t* samples, int count);
int32_t wav_decode_s32(SampleReader& reader);
int32_t wav_decode_s24(SampleReader& reader);
int32_t wav_decode_f32(SampleReader& reader);
int32_t wav_decode_f64(SampleReader& reader);
int32_t wav_decode_alaw(SampleReader& reader);
int wav_write_header(SampleWriter& writer, SampleFileType code);
int wav_encode_ulaw(SampleWriter& writer, int32_t sample);
int wav_encode_u8(SampleWriter& writer, int32_t sample);
int wav_encode_s16(SampleWriter& writer, int32_t sample);
int wav_encode_s32(SampleWriter& writer, int32_t sample);
int wav_finish(SampleWriter& writer);
// Sun AU (codes 5 and 6)
int au_read_header(SampleReader& reader, uint32_t magic);
int32_t au_decode_ulaw(SampleReader& reader);
int32_t au_decode_s16(SampleReader& reader);
int au_write_header(SampleWriter& writer, SampleFileType code);
int au_encode_ulaw(SampleWriter& writer, int32_t sample);
int au_encode_s16(SampleWriter& writer, int32_t sample);
int au_finish(SampleWriter& writer);
// IFF 8SVX (code 4)
int svx_read_header(SampleReader& reader, uint32_t magic);
int32_t svx_decode(SampleReader& reader);
int svx_write_header(SampleWriter& writer, SampleFileType code);
int svx_encode(SampleWriter& writer, int32_t sample);
int svx_finish(SampleWriter& writer);
// LB16 (code 12)
int lb16_read_header(SampleReader& reader, uint32_t magic);
int32_t lb16_decode(SampleReader& reader);
int lb16_write_header(SampleWriter& writer, SampleFileType code);
int lb16_encode(SampleWriter& writer, int32_t sample);
int lb16_finish(SampleWriter& writer);
