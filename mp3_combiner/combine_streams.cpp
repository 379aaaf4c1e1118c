#include "mp3_combiner/combine_streams.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "mp3_combiner/frame_rewriter.h"
#include "mp3_combiner/header_frame.h"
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

// Copies `count` bytes from `from` to `to`, or skips them when `to` is none.
void copy_bytes(std::FILE* from, std::FILE* to, long count) {
    std::array<std::uint8_t, 4096> buffer{};
    while (count > 0) {
        const std::size_t chunk = static_cast<std::size_t>(std::min<long>(count, buffer.size()));
        const std::size_t got = std::fread(buffer.data(), 1, chunk, from);
        if (got > 0 && to != nullptr) std::fwrite(buffer.data(), 1, got, to);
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

// Copies a leading ID3v2 tag to `output` (none: skips it), or leaves the bytes read while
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
    if (output != nullptr) std::fwrite(source.lookahead.data(), 1, got, output);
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

// Byte offsets of the audio frames, for the seek table, in constant memory:
// the offset of every stride-th frame; when the table is full, every other
// entry is dropped and the stride doubles.
struct FrameOffsets {
    static constexpr int CAPACITY = 1024;
    std::array<std::uint64_t, CAPACITY> offsets{};
    int count = 0;
    std::uint64_t stride = 1;

    void add(std::uint64_t frame, std::uint64_t offset) {
        if (frame % stride != 0) return;
        if (count == CAPACITY) {
            for (int i = 0; i < CAPACITY / 2; ++i)
                offsets[std::size_t(i)] = offsets[std::size_t(2 * i)];
            count = CAPACITY / 2;
            stride *= 2;
            if (frame % stride != 0) return;
        }
        offsets[std::size_t(count++)] = offset;
    }
    // The offset of the last frame kept at or before `frame`.
    std::uint64_t at(std::uint64_t frame) const {
        if (count == 0) return 0;
        const std::uint64_t index =
            std::min<std::uint64_t>(frame / stride, std::uint64_t(count - 1));
        return offsets[std::size_t(index)];
    }
};

// What one pass over the inputs found.
struct PassResult {
    CombineOutcome outcome;
    std::array<std::uint8_t, 4> first_header{}; // as read, of the first frame
    FrameOffsets offsets;                       // of the frames' headers, from the first frame
};

// A frame of silence: no granule bits, fill behind its side information.
// Players decode it to the end of the previous frame's overlap.
int silent_frame(const std::array<std::uint8_t, 4>& like, std::uint8_t* out) {
    Mp3FrameView view;
    view.header = like;
    const bool mpeg1 = (like[1] & 0x18) == 0x18;
    const bool mono = (like[3] >> 6) == 3;
    view.version = (like[1] & 0x10) == 0 ? 25 : mpeg1 ? 10 : 20;
    static constexpr int BASE[4] = {44100, 48000, 32000, 32000};
    const int base = BASE[(like[2] >> 2) & 3];
    view.sample_rate = view.version == 10 ? base : view.version == 20 ? base / 2 : base / 4;
    const int side_info_length = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    BitrateChoice choice = choose_bitrate(view.version, view.sample_rate, 0);
    choice.padding = 0;
    choice.frame_length = frame_size(view.version, view.sample_rate, choice.index);
    const std::array<std::uint8_t, 4> header = rewrite_header(like, choice);
    std::copy(header.begin(), header.end(), out);
    std::fill(out + 4, out + 4 + side_info_length, std::uint8_t{0});
    std::fill(out + 4 + side_info_length, out + choice.frame_length, FILL_BYTE);
    return choice.frame_length;
}

// The longest silent frame: 32 kbit/s at 32000 Hz.
constexpr int MAX_SILENT_FRAME_LENGTH = 144;

// One pass: the leading tag, then `header_frame` (header_length bytes; none
// in the dry run), the frames and the trailing tag, written to `sink` (tags
// only when the sink has a file; its messages, if any, hear the packet
// reader's too). Offsets and the CRC count only the frames.
void combine_pass(std::FILE* mp3, std::FILE* side_info, ByteSink& sink,
                  const std::uint8_t* header_frame, int header_length, bool silent_end,
                  PassResult& pass) {
    CombineOutcome& outcome = pass.outcome;
    PacketReaderState packet_state;
    packet_state.messages = sink.messages;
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
    copy_leading_tag(source, sink.file);
    if (source.limited && source.remaining < 0) {
        // "TAG" inside the leading tag is part of it, not a tag of its own.
        source.limited = false;
        trailing_offset = -1;
    }

    Mp3Stream* stream = mp3_open(&read_mp3_source, &source, {&std::malloc, &std::free});
    int slack = 0;
    bool packets_left = true;
    if (stream != nullptr && !mp3_source_at_end(source)) {
        while (true) {
            bits_copy_start(stream->main_data, main_data.data(), MAIN_DATA_BUFFER_SIZE);
            const int result = mp3_read_frame(stream);
            const int main_length = bits_copy_end(stream->main_data);
            if (result != ZELTO_OK) {
                // A frame that the end of the file cuts short ends the stream
                // like the end itself; anything else is bytes that are no frame.
                if (result != ZELTO_MP3_ENDED && !mp3_source_at_end(source))
                    outcome.stop = CombineStop::InvalidFrame;
                break;
            }
            if (outcome.frames_written == 0) {
                pass.first_header = stream->header;
                if (header_frame != nullptr) {
                    sink_write(sink, header_frame, header_length);
                    outcome.header_frame = true;
                    // The frames' CRC and offsets start behind the header frame.
                    sink.bytes = 0;
                    sink.crc = 0;
                }
            }
            // Once the side info has ended, or a frame got no packet, the
            // frames that follow carry none: a damaged stream is not read on.
            int packet_length = 0;
            if (packets_left && std::feof(side_info) == 0)
                packet_length = read_packets_for_frame(side_info, packets.data(), packet_state);
            if (packet_length == 0)
                packets_left = false;
            else
                ++outcome.frames_with_packets;

            // The frame's header follows the previous frame's slack.
            pass.offsets.add(outcome.frames_written, sink.bytes + std::uint64_t(slack));
            slack = write_combined_frame(frame_view(*stream), sink, main_data.data(), main_length,
                                         packets.data(), packet_length, slack, outcome.histogram);
            ++outcome.frames_written;
            if (mp3_source_at_end(source)) break;
        }
    }
    write_fill(sink, slack);
    if (silent_end && outcome.frames_written > 0) {
        std::array<std::uint8_t, MAX_SILENT_FRAME_LENGTH> silent{};
        sink_write(sink, silent.data(), silent_frame(pass.first_header, silent.data()));
    }
    if (trailing_offset >= 0 && sink.file != nullptr)
        std::fwrite(trailing_tag.data(), 1, trailing_tag.size(), sink.file);

    // The table of the last frame parsed; MPEG-1's when there was none.
    outcome.version = stream != nullptr ? stream->version : 10;
    mp3_close(stream);
}

} // namespace

namespace {

// Rewinds an input to where the first pass started.
bool rewind_to(std::FILE* file, long position) {
    std::clearerr(file);
    return std::fseek(file, position, SEEK_SET) == 0;
}

// The header frame for the frames a dry run laid out.
// Whether lame's frames hold every sample of the low band behind the delay:
// a decoder's own 529 samples must fit in the padding. When the low band
// lags, they may not, and a frame of silence at the end makes room.
constexpr int DECODER_DELAY = 529;

std::int64_t padding_of(std::uint64_t frames, int version, const CombineSettings& settings) {
    const std::int64_t samples_per_frame = version == 10 ? 1152 : 576;
    const std::int64_t total = std::int64_t(frames) * samples_per_frame;
    const int delay = LAME_ENCODER_DELAY + std::max(settings.low_band_lag, 0);
    return settings.low_band_frames >= 0 ? total - delay - settings.low_band_frames
                                         : LAME_MIN_PADDING;
}

bool needs_silent_end(const PassResult& layout, const CombineSettings& settings) {
    return settings.low_band_frames >= 0 &&
           padding_of(layout.outcome.frames_written, layout.outcome.version, settings) <
               DECODER_DELAY;
}

HeaderFrameFields header_fields(const PassResult& layout, const ByteSink& dry,
                                const CombineSettings& settings, bool silent_end) {
    HeaderFrameFields fields;
    fields.first_header = layout.first_header;
    const int header_length = header_frame_length(layout.first_header);
    std::uint64_t frames = layout.outcome.frames_written;
    std::uint64_t bytes = dry.bytes + std::uint64_t(header_length);
    std::uint16_t crc = dry.crc;
    if (silent_end) {
        std::array<std::uint8_t, MAX_SILENT_FRAME_LENGTH> silent{};
        const int length = silent_frame(layout.first_header, silent.data());
        crc = lame_crc16(crc, silent.data(), std::size_t(length));
        bytes += std::uint64_t(length);
        frames += 1;
    }
    // Both counts are 32-bit fields; a file beyond them (over 4 GB) keeps
    // the largest value, as a player can still walk its frames.
    fields.frames = std::uint32_t(std::min<std::uint64_t>(frames, UINT32_MAX));
    fields.bytes = std::uint32_t(std::min<std::uint64_t>(bytes, UINT32_MAX));
    fields.toc = xing_seek_table(fields.frames, fields.bytes, [&](std::uint64_t frame) {
        return header_length + layout.offsets.at(frame);
    });
    int rates_used = 0;
    for (unsigned long count : layout.outcome.histogram.counts)
        rates_used += count != 0 ? 1 : 0;
    fields.variable_rate = rates_used > 1;
    fields.music_crc = crc;

    // Players skip the delay and the decoder's own 529 samples, and drop the
    // padding less those 529 at the end.
    fields.encoder_delay = LAME_ENCODER_DELAY + std::max(settings.low_band_lag, 0);
    const std::int64_t padding = padding_of(frames, layout.outcome.version, settings);
    fields.padding = int(std::clamp<std::int64_t>(padding, 0, LAME_MAX_DELAY));
    return fields;
}

} // namespace

zelto_status combine_streams(std::FILE* mp3, std::FILE* side_info, std::FILE* output,
                             const CombineSettings& settings, CombineOutcome& outcome) {
    const long mp3_start = std::ftell(mp3);
    const long side_info_start = std::ftell(side_info);
    std::array<std::uint8_t, MAX_HEADER_FRAME_LENGTH> header{};
    int header_length = 0;
    bool silent_end = false;
    if (settings.header_frame && mp3_start >= 0 && side_info_start >= 0) {
        // The header frame comes first but tells of every frame behind it:
        // lay the frames out once without writing them, so that the output
        // need not be seekable.
        ByteSink dry{nullptr, nullptr};
        dry.counts_crc = true;
        PassResult layout;
        combine_pass(mp3, side_info, dry, nullptr, 0, false, layout);
        const bool rewound = rewind_to(mp3, mp3_start) && rewind_to(side_info, side_info_start);
        if (layout.outcome.frames_written > 0 && rewound) {
            silent_end = needs_silent_end(layout, settings);
            build_header_frame(header_fields(layout, dry, settings, silent_end), header.data());
            header_length = header_frame_length(layout.first_header);
        }
    }
    ByteSink sink{output, &settings.messages};
    PassResult pass;
    combine_pass(mp3, side_info, sink, header_length > 0 ? header.data() : nullptr, header_length,
                 silent_end, pass);
    outcome = pass.outcome;
    if (outcome.frames_written == 0) return ZELTO_MP3_NO_LAYER3;
    if (outcome.stop == CombineStop::InvalidFrame) return ZELTO_MP3_INVALID_FRAME;
    return ZELTO_OK;
}
