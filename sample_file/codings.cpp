// The sample codings: how bytes become internal samples and back, the
// reader's byte source and the G.711 u-law and A-law codecs.
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "sample_file/sample_file_internal.h"

namespace {

// Exponent of a biased u-law magnitude shifted right by 7: the position of
// its highest set bit, 0 for 0.
constexpr std::array<uint8_t, 256> make_ulaw_exponents() {
    std::array<uint8_t, 256> table{};
    for (int i = 1; i < 256; ++i) {
        int e = 0;
        // For 255 the loop stops at e = 7, since 255 >> 8 is 0.
        while ((i >> (e + 1)) != 0)
            ++e;
        table[size_t(i)] = uint8_t(e);
    }
    return table;
}
inline constexpr std::array<uint8_t, 256> ULAW_EXPONENTS = make_ulaw_exponents();
static_assert(ULAW_EXPONENTS.size() == 256);
static_assert(ULAW_EXPONENTS[1] == 0 && ULAW_EXPONENTS[2] == 1 && ULAW_EXPONENTS[255] == 7);

constexpr int ULAW_BIAS = 132;
// The clip plus the bias is 32767, so a biased magnitude shifted right by 7 is at most 255 and
// stays inside the exponent table.
constexpr int ULAW_CLIP = 32635;

// The 16-bit sample an internal sample carries.
int32_t carried(int32_t sample) {
    return sample >> 16;
}

int32_t from_16(int32_t value) {
    // The shift is done unsigned so that a negative value moves up without a signed shift; the low
    // 16 bits become zero.
    return int32_t(uint32_t(value) << 16);
}

// The programs are single-threaded: the stream's lock is taken for nothing.
bool put_byte(SampleWriter& writer, uint32_t byte) {
    // The mask lets the encoders pass a whole shifted word. Output is buffered, so a write error
    // may show only at a later byte or at the flush.
    return putc_unlocked(int(byte & 0xFF), writer.file) != EOF;
}

} // namespace

int next_byte(SampleReader& reader) {
    // Bytes held in pending come before the file's own, oldest first, and the rest move down one
    // place.
    if (reader.pending_count > 0) {
        const int byte = reader.pending[0];
        for (int i = 1; i < reader.pending_count; ++i)
            reader.pending[i - 1] = reader.pending[i];
        --reader.pending_count;
        return byte;
    }
    const int byte = getc_unlocked(reader.file);
    return byte == EOF ? BYTE_SOURCE_END : byte;
}

int16_t ulaw_expand(uint8_t code) {
    const int complement = ~code & 0xFF;
    const int exponent = (complement >> 4) & 0x07;
    const int mantissa = complement & 0x0F;
    // Code 0x00 has the complement 0xFF, so exponent 7 and mantissa 15: (120 + 132) << 7 is 32256,
    // less 132 gives 32124, and the sign makes it -32124. Code 0xFF gives 0.
    const int magnitude = ((mantissa * 8 + ULAW_BIAS) << exponent) - ULAW_BIAS;
    return int16_t((complement & 0x80) != 0 ? -magnitude : magnitude);
}

uint8_t ulaw_compress(int16_t value) {
    const int sign = value < 0 ? 0x80 : 0;
    // Negated as int, because 32768 does not fit int16_t; the clip then brings it into range.
    int magnitude = value < 0 ? -int(value) : int(value);
    if (magnitude > ULAW_CLIP) magnitude = ULAW_CLIP;
    magnitude += ULAW_BIAS;
    // For 1000 the biased magnitude is 1132: 1132 >> 7 is 8, so the exponent is 3, the mantissa is
    // (1132 >> 6) & 15 = 1, and the code is 0xCE, which expands to 988.
    const int exponent = ULAW_EXPONENTS[size_t(magnitude >> 7)];
    const int mantissa = (magnitude >> (exponent + 3)) & 0x0F;
    // Values of -31612 and below come out as 0 here and are replaced by 0x02, which expands to
    // -30076.
    const uint8_t code = uint8_t(~(sign | (exponent << 4) | mantissa));
    // The all-zero code is never written.
    return code == 0 ? uint8_t(0x02) : code;
}

int16_t alaw_expand(uint8_t code) {
    // G.711: the even bits are inverted on the line.
    const int value = code ^ 0x55;
    const int exponent = (value >> 4) & 0x07;
    const int mantissa = value & 0x0F;
    // Segment 0 is linear, from 8 to 248; segment 1 continues at 264 with the same step, and each
    // later one doubles it. There is no zero: the smallest magnitudes are +8 and -8.
    int magnitude = exponent == 0 ? mantissa * 16 + 8 : (mantissa * 16 + 264) << (exponent - 1);
    return int16_t((value & 0x80) != 0 ? magnitude : -magnitude);
}

int16_t float_to_16(double value) {
    const double scaled = value * 32768.0;
    // The limits are tested before the conversion, since an out-of-range result would not fit
    // int16_t: 1.0 scales to 32768 and becomes 32767. NaN fails both comparisons and needs its own
    // test.
    if (scaled >= 32767.0) return 32767;
    if (scaled <= -32768.0) return -32768;
    if (std::isnan(scaled)) return 0;
    return int16_t(std::lrint(scaled));
}

int32_t decode_u8(SampleReader& reader) {
    const int byte = next_byte(reader);
    if (byte == BYTE_SOURCE_END) return SAMPLE_END;
    // The multiplication puts the byte in both upper bytes, so 0..255 spans the full 16-bit range:
    // 0 carries -32768, 255 carries 32767 and 128 carries 128.
    return int32_t(uint32_t(byte) * 0x01010000u - 0x80000000u);
}

int32_t decode_s8(SampleReader& reader) {
    const int byte = next_byte(reader);
    if (byte == BYTE_SOURCE_END) return SAMPLE_END;
    // Flipping the top bit turns the signed byte into the unsigned form that decode_u8 scales.
    return int32_t(uint32_t(byte ^ 0x80) * 0x01010000u - 0x80000000u);
}

int32_t decode_u16_be(SampleReader& reader) {
    const int high = next_byte(reader);
    const int low = next_byte(reader);
    // Both bytes are fetched before the test, so a sample cut in half at the end of the file
    // counts as the end.
    if (high == BYTE_SOURCE_END || low == BYTE_SOURCE_END) return SAMPLE_END;
    return from_16((high - 128) * 256 + low);
}

int32_t decode_s16_be(SampleReader& reader) {
    const int high = next_byte(reader);
    const int low = next_byte(reader);
    if (high == BYTE_SOURCE_END || low == BYTE_SOURCE_END) return SAMPLE_END;
    // The cast to int16_t brings in the sign: bytes FF FE give -2.
    return from_16(int16_t(uint16_t((high << 8) | low)));
}

int32_t decode_s16_le(SampleReader& reader) {
    const int low = next_byte(reader);
    const int high = next_byte(reader);
    if (high == BYTE_SOURCE_END || low == BYTE_SOURCE_END) return SAMPLE_END;
    return from_16(int16_t(uint16_t((high << 8) | low)));
}

int32_t decode_s32_le(SampleReader& reader) {
    uint32_t value = 0;
    bool short_read = false;
    for (int shift = 0; shift < 32; shift += 8) {
        const int byte = next_byte(reader);
        // The flag is needed because the mask below would turn the end marker into an ordinary
        // byte value.
        if (byte == BYTE_SOURCE_END) short_read = true;
        value |= uint32_t(byte & 0xFF) << shift;
    }
    if (short_read) return SAMPLE_END;
    // The end marker never travels as a sample.
    if (value == uint32_t(SAMPLE_END)) return SAMPLE_END - 1;
    return int32_t(value);
}

int32_t decode_s24_le(SampleReader& reader) {
    const int low = next_byte(reader);
    const int middle = next_byte(reader);
    const int high = next_byte(reader);
    if (low == BYTE_SOURCE_END || middle == BYTE_SOURCE_END || high == BYTE_SOURCE_END) {
        return SAMPLE_END;
    }
    // The 24 bits at the top of the internal sample: its upper 16 are the
    // sample's top 16 bits, as for the 32-bit coding.
    return int32_t((uint32_t(high) << 24) | (uint32_t(middle) << 16) | (uint32_t(low) << 8));
}

namespace {

// Little-endian bytes into `bytes`; false when the file ends first.
template <size_t N> bool next_bytes(SampleReader& reader, uint8_t (&bytes)[N]) {
    for (uint8_t& byte : bytes) {
        const int value = next_byte(reader);
        // Bytes already taken are not put back, so a partial value at the end of the file is
        // dropped.
        if (value == BYTE_SOURCE_END) return false;
        byte = uint8_t(value);
    }
    return true;
}

} // namespace

int32_t decode_f32_le(SampleReader& reader) {
    uint8_t bytes[4];
    if (!next_bytes(reader, bytes)) return SAMPLE_END;
    const uint32_t word = uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) |
                          (uint32_t(bytes[2]) << 16) | (uint32_t(bytes[3]) << 24);
    float value;
    // The word is built by byte weight and then copied bit for bit, so the result does not depend
    // on the host's byte order as long as floats and integers share it.
    std::memcpy(&value, &word, sizeof value);
    return from_16(float_to_16(double(value)));
}

int32_t decode_f64_le(SampleReader& reader) {
    uint8_t bytes[8];
    if (!next_bytes(reader, bytes)) return SAMPLE_END;
    uint64_t word = 0;
    // Runs from the last byte down, because the last one read is the most significant.
    for (int i = 7; i >= 0; --i)
        word = (word << 8) | bytes[i];
    double value;
    std::memcpy(&value, &word, sizeof value);
    return from_16(float_to_16(value));
}

int32_t decode_alaw(SampleReader& reader) {
    const int byte = next_byte(reader);
    if (byte == BYTE_SOURCE_END) return SAMPLE_END;
    return from_16(alaw_expand(uint8_t(byte)));
}

int32_t decode_ulaw(SampleReader& reader) {
    const int byte = next_byte(reader);
    if (byte == BYTE_SOURCE_END) return SAMPLE_END;
    return from_16(ulaw_expand(uint8_t(byte)));
}

int encode_u8(SampleWriter& writer, int32_t sample) {
    // Keeps the top byte and drops the rest without rounding; flipping its top bit undoes the
    // offset, so a byte read by decode_u8 comes back unchanged.
    return put_byte(writer, (uint32_t(sample) >> 24) ^ 0x80) ? 1 : 0;
}

int encode_s8(SampleWriter& writer, int32_t sample) {
    return put_byte(writer, uint32_t(sample) >> 24) ? 1 : 0;
}

int encode_u16_be(SampleWriter& writer, int32_t sample) {
    // Adding 32768 maps -32768..32767 onto 0..65535, the reverse of decode_u16_be.
    const uint32_t value = uint32_t(carried(sample) + 32768) & 0xFFFF;
    return put_byte(writer, value >> 8) && put_byte(writer, value) ? 1 : 0;
}

int encode_s16_be(SampleWriter& writer, int32_t sample) {
    const uint32_t value = uint32_t(carried(sample));
    // The second byte is not tried when the first fails.
    return put_byte(writer, value >> 8) && put_byte(writer, value) ? 1 : 0;
}

int encode_s16_le(SampleWriter& writer, int32_t sample) {
    const uint32_t value = uint32_t(carried(sample));
    return put_byte(writer, value) && put_byte(writer, value >> 8) ? 1 : 0;
}

int encode_s32_le(SampleWriter& writer, int32_t sample) {
    // Unlike the 16-bit encoders, this one writes all 32 bits of the internal sample.
    const uint32_t value = uint32_t(sample);
    return put_byte(writer, value) && put_byte(writer, value >> 8) &&
                   put_byte(writer, value >> 16) && put_byte(writer, value >> 24)
               ? 1
               : 0;
}

int encode_ulaw(SampleWriter& writer, int32_t sample) {
    // Only the carried 16 bits reach the codec; the lower half of the sample is lost.
    return put_byte(writer, ulaw_compress(int16_t(carried(sample)))) ? 1 : 0;
}
