#include "zlx_decoder/mpeg_decoder.h"

#include <mpg123.h>

#include <cstring>

MpegDecoder::~MpegDecoder() {
    if (handle != nullptr) {
        mpg123_close(handle);
        mpg123_delete(handle);
    }
}

bool mpeg_decoder_open(MpegDecoder& d, long rate_hz, int channels, int samples_per_frame) {
    mpg123_init(); // a no-op in current versions, required by older ones
    int error = MPG123_OK;
    d.handle = mpg123_new(nullptr, &error);
    d.channels = channels;
    d.samples_per_frame = samples_per_frame;
    d.frames_out = 0;
    // Every frame decoded: no gapless trimming (the caller trims), and no
    // resynchronizing of its own (the caller hands over whole frames only).
    return d.handle != nullptr &&
           mpg123_param(d.handle, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0.0) == MPG123_OK &&
           mpg123_param(d.handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0) == MPG123_OK &&
           mpg123_format_none(d.handle) == MPG123_OK &&
           mpg123_format(d.handle, rate_hz, channels == 1 ? MPG123_MONO : MPG123_STEREO,
                         MPG123_ENC_SIGNED_16) == MPG123_OK &&
           mpg123_open_feed(d.handle) == MPG123_OK;
}

namespace {

// Appends every frame libmpg123 has ready; frames it skipped (their numbers
// jump) become silence.
void drain(MpegDecoder& d, std::vector<std::int16_t>& pcm) {
    const std::size_t frame_samples = std::size_t(d.samples_per_frame) * std::size_t(d.channels);
    for (;;) {
        off_t number = 0;
        unsigned char* audio = nullptr;
        size_t bytes = 0;
        const int result = mpg123_decode_frame(d.handle, &number, &audio, &bytes);
        if (result == MPG123_NEW_FORMAT) continue;
        if (result != MPG123_OK) return;
        while (d.frames_out < long(number)) {
            pcm.insert(pcm.end(), frame_samples, 0);
            ++d.frames_out;
        }
        const std::size_t count = bytes / sizeof(std::int16_t);
        const std::size_t at = pcm.size();
        pcm.resize(at + count);
        if (count > 0) std::memcpy(pcm.data() + at, audio, count * sizeof(std::int16_t));
        ++d.frames_out;
    }
}

} // namespace

void mpeg_decoder_take(MpegDecoder& d, const std::uint8_t* frame, long length,
                       std::vector<std::int16_t>& pcm) {
    if (mpg123_feed(d.handle, frame, size_t(length)) != MPG123_OK) return;
    drain(d, pcm);
}

void mpeg_decoder_finish(MpegDecoder& d, std::vector<std::int16_t>& pcm) {
    drain(d, pcm);
}
