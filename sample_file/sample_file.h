// Sample-file library: one interleaved 16-bit sample interface over RIFF WAVE,
// Sun AU, IFF 8SVX, LB16 and header-less sample files.
//
// Each open file has its own record, SampleReader or SampleWriter, owned by
// the caller and handed to every call; records of different files share
// nothing, so any number may be open at once (one thread per record at a
// time). The library never opens or closes a stream: the caller opens it in
// binary mode, hands it over, and closes it after reading, or after
// sample_writer_close() has returned. It never ends the process: failures
// come back as a zelto_status, and what it has to say (why a header is
// refused, a warning) goes where the record's SampleMessages send it.
#pragma once

#include "zelto/zelto_defines.h"

#include <bit>
#include <cstdint>
#include <cstdio>

// What the library reports about an open file: the `info` of its reader or
// writer record.
struct SampleInfo {
    int32_t channels; // interleaved channels per frame
    int32_t rate;     // Hz; 0 for header-less files
    int64_t length;   // frames; -1 when unknown (the data run to the end of the file)
    int32_t bits;     // width of a stored sample: 8, 16, 24 or 32 for integers (32 or 64
                      // for IEEE float in a RIFF WAVE), -8 for 8-bit u-law or A-law
    int32_t type;     // the SampleFileType code the file is open under
};

// Format codes. 0..13 name a format; for reading, 14 or more asks for detection.
using SampleFileType = int32_t;
inline constexpr SampleFileType RAW_U8 = 0;
inline constexpr SampleFileType RAW_S8 = 1;
inline constexpr SampleFileType RAW_U16_BE = 2;
inline constexpr SampleFileType RAW_S16_BE = 3;
inline constexpr SampleFileType IFF_8SVX = 4;
inline constexpr SampleFileType AU_ULAW = 5;
inline constexpr SampleFileType AU_S16 = 6;
inline constexpr SampleFileType RAW_ULAW = 7;
inline constexpr SampleFileType WAV_ULAW = 8;
inline constexpr SampleFileType WAV_U8 = 9;
inline constexpr SampleFileType WAV_S16 = 10;
inline constexpr SampleFileType WAV_S32 = 11;
inline constexpr SampleFileType LB16 = 12;
inline constexpr SampleFileType RAW_S16_LE_STEREO = 13;
inline constexpr SampleFileType DETECT = 14;
inline constexpr int SAMPLE_FILE_TYPE_COUNT = 14; // codes with a format row

// What a call of the library came to: ZELTO_OK or one of the ZELTO_SAMPLE_
// codes of the library-wide status vocabulary; zelto_strerror gives each one
// a line of text without a newline. The programs print the header and footer
// ones followed by " Exiting." and end with status 1.

// Where a reader's or writer's messages go (the reasons a header is refused
// or cannot be written, the warnings of a close): `say` gets each message,
// whole lines with their newline, with `context`. No `say`: standard error.
// A program that keeps its messages to itself (a player, a library) sets one.
struct SampleMessages {
    void (*say)(void* context, const char* text) = nullptr;
    void* context = nullptr;
};

struct SampleReader;
struct SampleWriter;
// Per-format operations (see sample_file_internal.h); a reader or writer
// holds the ones of its file.
using SampleDecoder = int32_t (*)(SampleReader& reader);             // internal sample or end
using SampleEncoder = int (*)(SampleWriter& writer, int32_t sample); // 1 written, 0 failed
using SampleFinisher = int (*)(SampleWriter& writer);                // 1 done, 0 failed

// One file being read. Its fields are the library's but `messages`; callers
// read `info` after a successful open.
struct SampleReader {
    SampleInfo info{};
    SampleMessages messages; // the caller's to set, before the open
    std::FILE* file = nullptr;
    SampleFileType code = 0;
    SampleDecoder decoder = nullptr;
    uint8_t pending[4]{}; // bytes taken for detection and handed back, first one first
    int pending_count = 0;
    // Samples (all channels) left in the container; negative: to the end of
    // the file. 64 bits: files past 4 GiB are read to their end.
    int64_t remaining = -1;
    bool ended = true; // the data is over (or nothing is open): every later read delivers nothing
};

// One file being written. Its fields are the library's but `messages` and
// `riff_size_limit` (which tests lower before the open); callers read `info`
// after a successful open.
struct SampleWriter {
    SampleInfo info{};
    SampleMessages messages; // the caller's to set, before the open
    std::FILE* file = nullptr;
    SampleEncoder encoder = nullptr;
    SampleFinisher finisher = nullptr;
    int64_t samples_left = INT64_MIN; // INT64_MIN: the length is unknown
    // Format counters: bytes (or samples) of data written so far, and the
    // stream positions of the size fields the finisher patches. 64 bits, so
    // that a finisher knows when its 32-bit size fields cannot hold them.
    uint64_t data_count = 0;
    long size_field_pos[3]{};
    // The largest RIFF size a plain RIFF WAVE output may hold; beyond it the
    // finisher makes the file RF64.
    uint64_t riff_size_limit = 0xFFFFFFFFu;
};

// Opens `reader` on `file`, recognising the format from its first four
// bytes; ZELTO_OK and the file's facts in reader.info, or a failure (after
// a message saying why, for ZELTO_SAMPLE_HEADER_REFUSED). Header values no sound
// has are refused: 0 channels, rates outside 1 to 268435455 Hz (header-less
// files have none and give 0), and RIFF WAVE files of more than 2 channels.
// Sizes of 0xFFFFFFFF are unknown: the data run to the end of the file, and
// `length` is -1. Until an open succeeds the reader delivers nothing.
zelto_status sample_reader_open(SampleReader& reader, std::FILE* file);

// As sample_reader_open, with the first four bytes already taken from the
// stream and passed as `magic` (first byte most significant). A `type` of 14
// or more detects the format from `magic`.
zelto_status sample_reader_open_as(SampleReader& reader, std::FILE* file, SampleFileType type,
                                   uint32_t magic);

// Stores up to `count` samples in file order; returns how many. A result
// below `count` means the data is over, and every later call returns 0.
int sample_read_16(SampleReader& reader, int16_t* samples, int count);

// Opens `writer` on `file`. `type` is 0..12 (any other code, the read-only
// 13 included, is ZELTO_SAMPLE_TYPE_NOT_WRITABLE before anything is written; fewer
// than 1 channel is ZELTO_SAMPLE_BAD_CHANNELS); `length` is frames to come, or
// negative when unknown. ZELTO_SAMPLE_HEADER_NOT_WRITTEN when the format refuses
// the values (after a message) or the header cannot be written; the writer
// is then not open. On ZELTO_OK the facts written are in writer.info.
zelto_status sample_writer_open(SampleWriter& writer, std::FILE* file, SampleFileType type,
                                int32_t channels, int32_t rate, int32_t length);

// Writes `count` interleaved samples: ZELTO_OK when all were written,
// ZELTO_SAMPLE_WRITE_FAILED at the first failure, ZELTO_SAMPLE_NOT_OPEN (for a count
// above 0) when the writer is not open.
zelto_status sample_write_16(SampleWriter& writer, const int16_t* samples, int count);

// Finishes the file (pad byte, size fields) and closes the writer. A RIFF
// WAVE whose sizes do not fit their 32-bit fields becomes RF64 (its data
// move up by the 36 bytes of a "ds64" chunk; where the file cannot be read
// back, both sizes say unknown, 0xFFFFFFFF, with a warning); sizes of other
// formats that do not fit say unknown (0xFFFFFFFF) likewise. ZELTO_OK, also
// for a writer that is not open; ZELTO_SAMPLE_FOOTER_NOT_WRITTEN when the trailer
// could not be written (after a message naming the format).
zelto_status sample_writer_close(SampleWriter& writer);

// Ends the writer and tells whether its file is whole. A stream that has
// already failed (`failed`, or a failing flush or error flag) cannot take
// its trailer either: such a writer is dropped without one and
// ZELTO_SAMPLE_WRITE_FAILED returned. Otherwise the file is finished as by
// sample_writer_close, whose failure is returned, and then
// ZELTO_SAMPLE_WRITE_FAILED while the stream reports an error. A writer that is
// not open gives ZELTO_SAMPLE_WRITE_FAILED for `failed`, else ZELTO_OK. The file
// stays the caller's to close.
zelto_status sample_writer_finish(SampleWriter& writer, bool failed);

// Byte order: swaps convert between a file field and host order, either way.
// No file format of this library can be read or written on a host of mixed
// byte order.
static_assert(std::endian::native == std::endian::big ||
              std::endian::native == std::endian::little);
constexpr bool host_is_big_endian() {
    return std::endian::native == std::endian::big;
}
uint16_t swap_be16(uint16_t value);
uint32_t swap_be32(uint32_t value);
uint16_t swap_le16(uint16_t value);
uint32_t swap_le32(uint32_t value);
