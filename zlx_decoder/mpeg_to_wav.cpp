#include "zlx_decoder/mpeg_to_wav.h"

#include <mpg123.h>

#include <cstdio>

#include "sample_file/sample_file.h"

namespace {

// One decoder handle, closed and deleted on every path.
struct Mpg123Handle {
    mpg123_handle* handle = nullptr;
    bool opened = false;
    ~Mpg123Handle() {
        if (opened) mpg123_close(handle);
        if (handle != nullptr) mpg123_delete(handle);
    }
};

// 16-bit output at whatever rate and channel count the stream has, every
// frame decoded: no gapless trimming, and a leading info frame is audio too,
// since the combiner gave it its packets like any other frame.
bool configure(mpg123_handle* handle) {
    const long* rates = nullptr;
    size_t rate_count = 0;
    mpg123_rates(&rates, &rate_count);
    if (mpg123_param(handle, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0.0) != MPG123_OK ||
        mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_IGNORE_INFOFRAME | MPG123_QUIET, 0.0) !=
            MPG123_OK ||
        mpg123_format_none(handle) != MPG123_OK) {
        return false;
    }
    for (size_t i = 0; i < rate_count; ++i) {
        if (mpg123_format(handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16) !=
            MPG123_OK) {
            return false;
        }
    }
    return true;
}

} // namespace

int decode_mpeg_to_wav(const char* mpeg_name, const char* wav_name) {
    mpg123_init(); // a no-op in current versions, required by older ones
    Mpg123Handle decoder;
    int error = MPG123_OK;
    decoder.handle = mpg123_new(nullptr, &error);
    if (decoder.handle == nullptr || !configure(decoder.handle)) {
        std::fprintf(stderr, "Couldn't start the MPEG audio decoder\n");
        return 1;
    }
    if (mpg123_open(decoder.handle, mpeg_name) != MPG123_OK) {
        std::fprintf(stderr, "Couldn't open \"%s\" for reading\n", mpeg_name);
        return 1;
    }
    decoder.opened = true;

    long rate = 0;
    int channels = 0;
    int encoding = 0;
    if (mpg123_getformat(decoder.handle, &rate, &channels, &encoding) != MPG123_OK) {
        std::fprintf(stderr, "\"%s\" holds no MPEG audio frame\n", mpeg_name);
        return 1;
    }

    std::FILE* wav = std::fopen(wav_name, "wb");
    if (wav == nullptr) {
        std::fprintf(stderr, "Couldn't open \"%s\" for writing\n", wav_name);
        return 1;
    }
    sample_writer_open(wav, WAV_S16, channels, int32_t(rate), -1);

    // Samples come out in host order; the writer takes them as 16-bit values.
    int16_t samples[4608];
    bool decoded = true;
    bool written = true;
    bool any_audio = false;
    for (;;) {
        size_t bytes = 0;
        const int result = mpg123_read(decoder.handle, samples, sizeof samples, &bytes);
        const int count = int(bytes / sizeof samples[0]);
        if (count > 0 && sample_write_16(samples, count) != 1) written = false;
        any_audio = any_audio || count > 0;
        if (result == MPG123_DONE) break;
        if (result != MPG123_OK && result != MPG123_NEW_FORMAT && any_audio) {
            // Bytes after the last frame that are not audio: the side info
            // ended there too.
            std::fprintf(stderr, "Warning: \"%s\" ends with bytes that are not MPEG audio\n",
                         mpeg_name);
            break;
        }
        if (result != MPG123_OK && result != MPG123_NEW_FORMAT) {
            std::fprintf(stderr, "MPEG audio decoding of \"%s\" failed: %s\n", mpeg_name,
                         mpg123_strerror(decoder.handle));
            decoded = false;
            break;
        }
    }
    written = sample_writer_finish(!written);
    if (std::fclose(wav) != 0) written = false;
    if (!written) std::fprintf(stderr, "Couldn't write \"%s\"\n", wav_name);
    if (!decoded || !written) return 1;
    return 0;
}
