#include "zlx_decoder/extract_side_info.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "mp3_combiner/mp3_parser.h"
#include "zlx_decoder/frame_sync.h"
#include "zlx_decoder/packet_splitter.h"

namespace {

// Payload bytes (what follows each frame's side information, laid end to
// end: the stream main_data_begin points into) of the latest frames. A
// frame's ancillary data reaches back at most main_data_begin (511) bytes
// before the next frame's payload, and one frame's payload is below 2 KB.
constexpr long PAYLOAD_RING = 8192;
constexpr int MAIN_DATA_CAPACITY = 4096;

struct PayloadRing {
    uint8_t bytes[PAYLOAD_RING];
    long end = 0; // payload offset just past the newest byte held
};

struct FileCloser {
    std::FILE* file = nullptr;
    ~FileCloser() {
        if (file != nullptr) std::fclose(file);
    }
};

struct StreamCloser {
    Mp3Stream* stream = nullptr;
    ~StreamCloser() { mp3_close(stream); }
};

// Bytes of a leading ID3v2 tag (header, body and footer), or 0.
long id3v2_length(std::FILE* file) {
    uint8_t h[10];
    const size_t got = std::fread(h, 1, sizeof h, file);
    std::rewind(file);
    if (got != sizeof h || h[0] != 'I' || h[1] != 'D' || h[2] != '3' || h[3] == 0xFF ||
        h[4] == 0xFF || ((h[6] | h[7] | h[8] | h[9]) & 0x80) != 0) {
        return 0;
    }
    const long body = (long{h[6]} << 21) | (long{h[7]} << 14) | (long{h[8]} << 7) | h[9];
    const long footer = (h[5] & 0x10) != 0 ? 10 : 0;
    return 10 + body + footer;
}

// Appends the payload of the frame at `payload_file_offset` to the ring;
// a payload cut short by the end of the file keeps what is there.
void load_payload(PayloadRing& ring, std::FILE* data, long payload_file_offset, long length) {
    if (length <= 0 || std::fseek(data, payload_file_offset, SEEK_SET) != 0) return;
    for (long i = 0; i < length; ++i) {
        const int byte = std::getc(data);
        if (byte == EOF) return;
        ring.bytes[ring.end % PAYLOAD_RING] = uint8_t(byte);
        ++ring.end;
    }
}

// Hands the payload bytes [from, to) to the splitter as one frame's ancillary data.
int split_range(PacketSplitter& splitter, const PayloadRing& ring, long from, long to,
                std::FILE* out, bool last_frame = false) {
    uint8_t ancillary[PAYLOAD_RING];
    if (to > ring.end) to = ring.end;
    if (from < ring.end - PAYLOAD_RING) from = ring.end - PAYLOAD_RING;
    long length = to > from ? to - from : 0;
    for (long i = 0; i < length; ++i) ancillary[i] = ring.bytes[(from + i) % PAYLOAD_RING];
    return split_frame_packets(splitter, ancillary, size_t(length), out, last_frame);
}

} // namespace

int extract_side_info(const char* zlx_name, std::FILE* side_info, ExtractStatistics& statistics) {
    FileCloser frames{std::fopen(zlx_name, "rb")};
    FileCloser data{std::fopen(zlx_name, "rb")};
    if (frames.file == nullptr || data.file == nullptr) {
        std::fprintf(stderr, "Couldn't open \"%s\" for reading\n", zlx_name);
        return 1;
    }
    long frame_offset = id3v2_length(frames.file);
    if (std::fseek(frames.file, frame_offset, SEEK_SET) != 0) {
        std::fprintf(stderr, "Couldn't read \"%s\"\n", zlx_name);
        return 1;
    }
    mp3_set_allocator(std::malloc, std::free);
    FrameSource source;
    frame_source_init(source, frames.file, frame_offset);
    StreamCloser parser{mp3_open(frame_source_read, &source)};
    if (parser.stream == nullptr) {
        std::fprintf(stderr, "Out of memory!\n");
        return 1;
    }

    static PayloadRing ring; // 8 KB, kept off the stack
    ring.end = 0;
    PacketSplitter splitter;
    uint8_t main_data[MAIN_DATA_CAPACITY];
    long payload_start = 0;  // payload offset of the current frame's payload
    long previous_main_end = -1;
    long last_payload_end = 0;
    for (;;) {
        Mp3Stream& stream = *parser.stream;
        bits_copy_start(stream.main_data, main_data, MAIN_DATA_CAPACITY);
        const int result = mp3_read_frame(&stream);
        long main_length = bits_copy_end(stream.main_data);
        // A frame whose header and side information were read but whose main
        // data could not be walked (the combiner cuts main data that does not
        // fit the largest frame) still holds its place; its blocks are lost.
        const bool placed = result == MP3_FRAME_OK ||
                            (result == MP3_INVALID_FRAME && stream.status == MP3_STATUS_PARSED);
        if (!placed) break;
        frame_offset = source.frame_start;
        if (result != MP3_FRAME_OK) main_length = MAIN_DATA_CAPACITY;
        const long crc = (stream.header[1] & 1) == 0 ? 2 : 0;
        const long length = layer3_frame_length(stream.header.data());
        const long payload_length = length - 4 - crc - stream.side_info_length;
        load_payload(ring, data.file, frame_offset + 4 + crc + stream.side_info_length,
                     payload_length);

        // The previous frame's ancillary data ends where this frame's main data begins.
        const long main_start = payload_start - stream.main_data_begin;
        if (previous_main_end >= 0 &&
            split_range(splitter, ring, previous_main_end, main_start, side_info) == 0) {
            std::fprintf(stderr, "Couldn't write the side-info stream\n");
            return 1;
        }
        previous_main_end = main_start + main_length;
        payload_start += payload_length > 0 ? payload_length : 0;
        last_payload_end = payload_start;
    }
    if (previous_main_end < 0) {
        std::fprintf(stderr, "\"%s\" holds no Layer III frame\n", zlx_name);
        return 1;
    }
    if (split_range(splitter, ring, previous_main_end, last_payload_end, side_info, true) == 0) {
        std::fprintf(stderr, "Couldn't write the side-info stream\n");
        return 1;
    }
    statistics.frames = splitter.frames;
    statistics.blocks = splitter.blocks;
    statistics.lost_blocks = splitter.lost_blocks;
    statistics.gaps = source.gaps;
    statistics.skipped_bytes = source.skipped_bytes;
    return 0;
}
