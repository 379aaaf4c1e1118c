// Sample-file library: one interleaved 16-bit sample interface over RIFF WAVE,
// Sun AU, IFF 8SVX, LB16 and header-less sample files.
//
// The library keeps exactly one current reader and one current writer in
// process-wide state. It never opens or closes a stream: the caller opens it
// in binary mode, hands it over, and closes it after reading, or after
// sample_writer_close() has returned. Every message goes to standard error.
#pragma once

#include <cstdint>
#include <cstdio>

// What the library reports about an open file. Owned by the library: the
// pointer returned by an open stays valid until the next open of the same kind.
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
inline constexpr int SAMPLE_FILE_TYPE_COUNT = 14; // codes with table entries

// Opens the current reader on `file`, recognising the format from its first
// four bytes. Returns the reader's SampleInfo, or nullptr after a message.
// Header values no sound has are refused: 0 channels, rates outside 1 to
// 268435455 Hz (header-less files have none and give 0), and RIFF WAVE
// files of more than 2 channels. Sizes of 0xFFFFFFFF are unknown: the data
// run to the end of the file, and `length` is -1.
const SampleInfo* sample_reader_open(std::FILE* file);

// As sample_reader_open, with the first four bytes already taken from the
// stream and passed as `magic` (first byte most significant). A `type` of 14
// or more detects the format from `magic`.
const SampleInfo* sample_reader_open_as(std::FILE* file, SampleFileType type, uint32_t magic);

// Stores up to `count` samples in file order; returns how many. A result
// below `count` means the data is over, and every later call returns 0.
int sample_read_16(int16_t* samples, int count);

// Opens the current writer. `type` is 0..12 (any other code, the read-only 13
// included, is refused with a message and nullptr before anything is
// written; so are fewer than 1 channel); `length` is frames to come, or
// negative when unknown. A header that cannot be written ends the process
// with status 1.
const SampleInfo* sample_writer_open(std::FILE* file, SampleFileType type, int32_t channels,
                                     int32_t rate, int32_t length);

// Writes `count` interleaved samples; 1 when all were written, 0 at the first failure.
int sample_write_16(const int16_t* samples, int count);

// Finishes the file (pad byte, size fields). A RIFF WAVE whose sizes do not
// fit their 32-bit fields becomes RF64 (its data move up by the 36 bytes of a
// "ds64" chunk; where the file cannot be read back, both sizes say unknown,
// 0xFFFFFFFF, with a warning); sizes of other formats that do not fit say
// unknown (0xFFFFFFFF) likewise. Returns 1; a trailer that cannot be written
// ends the process with status 1.
int sample_writer_close();

// Ends the writer and tells whether its file is whole. A stream that has
// already failed (`failed`, or a failing flush or error flag) cannot take
// its trailer either, and a failing trailer would end the process: such a
// writer is dropped without one and false returned. Otherwise the file is
// finished as by sample_writer_close and true returned while the stream
// reports no error. The file stays the caller's to close.
bool sample_writer_finish(bool failed);

// Byte order: swaps convert between a file field and host order, either way.
bool host_is_big_endian();
uint16_t swap_be16(uint16_t value);
uint32_t swap_be32(uint32_t value);
uint16_t swap_le16(uint16_t value);
uint32_t swap_le32(uint32_t value);
