#include "mp3_combiner/combine_streams.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "mp3_combiner/bitrate_histogram.h"
#include "mp3_combiner/frame_rewriter.h"
#include "mp3_combiner/mp3_parser.h"
#include "mp3_combiner/side_info_packets.h"

namespace {

constexpr int MAIN_DATA_BUFFER_SIZE = 4096;
constexpr int ID3V2_HEADER_SIZE = 10;
constexpr int ID3V2_FOOTER_SIZE = 10;
constexpr long ID3V1_SIZE = 128;

// The MP3 file as the parser's byte source. Bytes read ahead to look for a
// leading tag are served first; a trailing tag is kept out of the frame data
// by a limit, so the parser sees the end of its input where the tag starts.
struct Mp3Source {
    std::FILE* file = nullptr;
    std::array<std::uint8_t, ID3V2_HEADER_SIZE> lookahead{};
    int lookahead_length = 0;
    int lookahead_position = 0;
    bool limited = false; // a trailing tag ends the frame data
    long remaining = 0;   // bytes of frame data left when limited
    bool ended = false;   // a read came back short
};

int read_mp3_source(void* context, std::uint8_t* buffer, int count) {
    Mp3Source& source = *static_cast<Mp3Source*>(context);
    if (count <= 0) return 0;
    int done = 0;
    const int ahead = std::min(count, source.lookahead_length - source.lookahead_position);
    if (ahead > 0) {
        if (buffer != nullptr) {
            std::memcpy(buffer, source.lookahead.data() + source.lookahead_position,
                        static_cast<std::size_t>(ahead));
        }
        source.lookahead_position += ahead;
        done = ahead;
    }
    long wanted = count - done;
    if (source.limited && wanted > source.remaining) wanted = source.remaining;
    if (buffer == nullptr) {
        // A skip past the limit or past the end of the file succeeds; the
        // next read then finds the end.
        if (wanted > 0 && std::fseek(source.file, wanted, SEEK_CUR) != 0) return done;
        if (source.limited) source.remaining -= wanted;
        return count;
    }
    const std::size_t got =
        wanted > 0 ? std::fread(buffer + done, 1, static_cast<std::size_t>(wanted), source.file)
                   : 0;
    if (source.limited) source.remaining -= static_cast<long>(got);
    done += static_cast<int>(got);
    if (done < count) source.ended = true;
    return done;
}

bool mp3_source_at_end(const Mp3Source& source) {
    return std::feof(source.file) != 0 || source.ended;
}

void copy_bytes(std::FILE* from, std::FILE* to, long count) {
    std::array<std::uint8_t, 4096> buffer{};
    while (count > 0) {
        const std::size_t chunk = static_cast<std::size_t>(std::min<long>(count, buffer.size()));
        const std::size_t got = std::fread(buffer.data(), 1, chunk, from);
        if (got > 0) std::fwrite(buffer.data(), 1, got, to);
        if (got < chunk) return;
        count -= static_cast<long>(got);
    }
}

// Total length of an ID3v2 tag from its 10-byte header, or 0 when the bytes
// are not one.
long id3v2_tag_length(const std::uint8_t* h) {
    if (h[0] != 'I' || h[1] != 'D' || h[2] != '3' || h[3] == 0xFF || h[4] == 0xFF) return 0;
    if ((h[6] | h[7] | h[8] | h[9]) & 0x80) return 0;
    const long body = (long{h[6]} << 21) | (long{h[7]} << 14) | (long{h[8]} << 7) | long{h[9]};
    const bool footer = (h[5] & 0x10) != 0;
    return ID3V2_HEADER_SIZE + body + (footer ? ID3V2_FOOTER_SIZE : 0);
}

// Looks for a 128-byte ID3v1 tag at the end of the file, at or behind
// `start`, and leaves the file position at `start`. Returns the tag's
// offset, or -1.
long find_id3v1_tag(std::FILE* file, long start, std::array<std::uint8_t, ID3V1_SIZE>& tag) {
    if (start < 0) return -1;
    if (std::fseek(file, -ID3V1_SIZE, SEEK_END) != 0) {
        std::fseek(file, start, SEEK_SET);
        return -1;
    }
    const long offset = std::ftell(file);
    const bool found = offset >= start &&
                       std::fread(tag.data(), 1, tag.size(), file) == tag.size() && tag[0] == 'T' &&
                       tag[1] == 'A' && tag[2] == 'G';
    std::fseek(file, start, SEEK_SET);
    return found ? offset : -1;
}

// Copies a leading ID3v2 tag to `output`, or leaves the bytes read while
// looking for one to the parser.
void copy_leading_tag(Mp3Source& source, std::FILE* output) {
    long wanted = ID3V2_HEADER_SIZE;
    if (source.limited && wanted > source.remaining) wanted = source.remaining;
    const std::size_t got =
        std::fread(source.lookahead.data(), 1, static_cast<std::size_t>(wanted), source.file);
    if (source.limited) source.remaining -= static_cast<long>(got);
    const long length = got == ID3V2_HEADER_SIZE ? id3v2_tag_length(source.lookahead.data()) : 0;
    if (length == 0) {
        source.lookahead_length = static_cast<int>(got);
        return;
    }
    std::fwrite(source.lookahead.data(), 1, got, output);
    copy_bytes(source.file, output, length - ID3V2_HEADER_SIZE);
    if (source.limited) source.remaining -= length - ID3V2_HEADER_SIZE;
}

Mp3FrameView frame_view(const Mp3Stream& stream) {
    Mp3FrameView view;
    view.version = stream.version;
    view.sample_rate = stream.sample_rate;
    view.header = stream.header;
    view.side_info_bytes = stream.side_info_bytes.data();
    view.side_info_length = stream.side_info_length;
    return view;
}

} // namespace

void combine_streams(std::FILE* mp3, std::FILE* side_info, std::FILE* output) {
    combine_streams_outcome(mp3, side_info, output);
}

CombineOutcome combine_streams_outcome(std::FILE* mp3, std::FILE* side_info, std::FILE* output) {
    BitrateHistogram histogram;
    CombineOutcome outcome;
    unsigned long& frames_written = outcome.frames_written;
    PacketReaderState packet_state;
    std::array<std::uint8_t, MAIN_DATA_BUFFER_SIZE> main_data{};
    std::array<std::uint8_t, PACKET_BUFFER_SIZE> packets{};

    Mp3Source source;
    source.file = mp3;
    std::array<std::uint8_t, ID3V1_SIZE> trailing_tag{};
    const long start = std::ftell(mp3);
    long trailing_offset = find_id3v1_tag(mp3, start, trailing_tag);
    if (trailing_offset >= 0) {
        source.limited = true;
        source.remaining = trailing_offset - start;
    }
    copy_leading_tag(source, output);
    if (source.limited && source.remaining < 0) {
        // "TAG" inside the leading tag is part of it, not a tag of its own.
        source.limited = false;
        trailing_offset = -1;
    }

    mp3_set_allocator(&std::malloc, &std::free);
    Mp3Stream* stream = mp3_open(&read_mp3_source, &source);
    int slack = 0;
    if (stream != nullptr && !mp3_source_at_end(source)) {
        while (true) {
            if (std::feof(side_info) != 0) {
                outcome.stop = CombineStop::SideInfoEnded;
                break;
            }
            bits_copy_start(stream->main_data, main_data.data(), MAIN_DATA_BUFFER_SIZE);
            const int result = mp3_read_frame(stream);
            const int main_length = bits_copy_end(stream->main_data);
            if (result != MP3_FRAME_OK) {
                // A frame that the end of the file cuts short ends the stream
                // like the end itself; anything else is bytes that are no frame.
                if (result != MP3_END_OF_INPUT && !mp3_source_at_end(source))
                    outcome.stop = CombineStop::InvalidFrame;
                break;
            }
            const int packet_length =
                read_packets_for_frame(side_info, packets.data(), packet_state);
            if (packet_length == 0) {
                outcome.stop = CombineStop::SideInfoEnded;
                break;
            }
            slack = write_combined_frame(frame_view(*stream), output, main_data.data(), main_length,
                                         packets.data(), packet_length, slack, histogram);
            ++frames_written;
            if (mp3_source_at_end(source)) break;
        }
    }
    write_fill(output, slack);
    if (trailing_offset >= 0) std::fwrite(trailing_tag.data(), 1, trailing_tag.size(), output);

    // The table of the last frame parsed; MPEG-1's when there was none.
    const int version = stream != nullptr ? stream->version : 10;
    mp3_close(stream);
    print_bitrate_statistics(stdout, histogram, version, frames_written);
    return outcome;
}
