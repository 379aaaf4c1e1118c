// Decoding the MPEG audio of a .zlx, frame by frame as the frames come,
// with libmpg123: 16-bit samples of every frame, with no gapless trimming,
// so that the low band keeps the delays the side info is aligned to.
#pragma once

#include <cstdint>
#include <vector>

struct mpg123_handle_struct;

struct MpegDecoder {
    mpg123_handle_struct* handle = nullptr;
    int channels = 0;         // of the output, fixed by the first frame
    int samples_per_frame = 0;
    long frames_out = 0;      // frames whose samples were handed out (decoded or silent)
    bool format_changed = false; // a frame of another rate came: decoding stopped there
    MpegDecoder() = default;
    MpegDecoder(const MpegDecoder&) = delete;
    MpegDecoder& operator=(const MpegDecoder&) = delete;
    ~MpegDecoder();
};

// Opens a decoder for frames of `rate_hz`, with output for `channels` (the
// first frame's: later frames of the other mode are mixed or doubled to
// it). False when libmpg123 cannot be set up.
bool mpeg_decoder_open(MpegDecoder& decoder, long rate_hz, int channels, int samples_per_frame);

// Decodes one whole frame and appends the samples that come out to `pcm`
// (interleaved). A frame that cannot be decoded gives silence of its
// length, so that every frame keeps its place.
void mpeg_decoder_take(MpegDecoder& decoder, const std::uint8_t* frame, long length,
                       std::vector<std::int16_t>& pcm);

// No more frames: appends what is still held.
void mpeg_decoder_finish(MpegDecoder& decoder, std::vector<std::int16_t>& pcm);
