// The public encoder: a handle around one StreamEncoder and the caller's
// callbacks.
#include "zelto/zelto_encoder.h"

#include <algorithm>
#include <new>

#include "encoder/stream_encoder.h"

// The public limits and the stream encoder's own are separate constants; changing only one of them
// stops the build.
static_assert(ZELTO_ENCODER_CHUNK_FRAMES == STREAM_ENCODER_CHUNK_FRAMES);
static_assert(ZELTO_ENCODER_MAX_BAND == STREAM_ENCODER_MAX_BAND);

// The stream encoder lives inside the handle. The context pointer is only handed back to the
// callbacks and is never freed here.
struct zelto_encoder {
    StreamEncoder stream;
    zelto_pcm_write low_band = nullptr;
    zelto_bytes_write side_info = nullptr;
    void* context = nullptr;
};

namespace {

// The stream encoder's user pointer is the handle, not the caller's context, so this adapter
// fetches the context from it. The callback's result goes back unchanged.
int pass_low_band(void* user, const std::int16_t* samples, int frames) {
    const zelto_encoder& e = *static_cast<const zelto_encoder*>(user);
    return e.low_band(e.context, samples, static_cast<size_t>(frames));
}

int pass_side_info(void* user, const std::uint8_t* packet, int length) {
    const zelto_encoder& e = *static_cast<const zelto_encoder*>(user);
    return e.side_info(e.context, packet, static_cast<size_t>(length));
}

// The rates a caller may name; the stream encoder itself compares only half
// the rate, as a sample file's header is read.
bool rate_taken(int rate_hz) {
    return rate_hz == 32000 || rate_hz == 44100 || rate_hz == 48000;
}

// Frames per stream_encoder_push call: any count of a size_t fits in pieces.
constexpr size_t PUSH_PIECE_FRAMES = size_t{1} << 20;

} // namespace

extern "C" {

void zelto_encoder_settings_init(zelto_encoder_settings* settings) {
    if (settings == nullptr) return;
    settings->sample_rate_hz = 44100;
    settings->channels = 2;
    settings->band = ZELTO_ENCODER_HALF_RATE;
    settings->resample_to_32k = 0;
}

int zelto_encoder_create(zelto_encoder** encoder, const zelto_encoder_settings* settings,
                         zelto_pcm_write low_band, zelto_bytes_write side_info,
                         void* context) {
    // Only a null encoder pointer leaves nothing to write to; every later failure returns with the
    // caller's handle set to null.
    if (encoder == nullptr) return ZELTO_BAD_ARGUMENT;
    *encoder = nullptr;
    if (settings == nullptr) return ZELTO_BAD_ARGUMENT;
    if (settings->band < ZELTO_ENCODER_HALF_RATE || settings->band > ZELTO_ENCODER_MAX_BAND)
        return ZELTO_BAD_ARGUMENT;
    if (!rate_taken(settings->sample_rate_hz)) return ZELTO_UNSUPPORTED_FORMAT;

    // The nothrow form turns a failed allocation into a status code instead of an exception
    // leaving a C function.
    zelto_encoder* e = new (std::nothrow) zelto_encoder();
    if (e == nullptr) return ZELTO_OUT_OF_MEMORY;
    e->low_band = low_band;
    e->side_info = side_info;
    e->context = context;
    StreamEncoderConfig config;
    config.source_rate = settings->sample_rate_hz;
    // The channel count isn't checked here; the status stream_encoder_init returns is passed on to
    // the caller.
    config.channels = settings->channels;
    config.band = settings->band;
    config.resample_to_32k = settings->resample_to_32k != 0;
    // A missing callback stays null in the config, since the adapter would otherwise call through
    // a null pointer.
    config.low_band = low_band != nullptr ? pass_low_band : nullptr;
    config.side_info = side_info != nullptr ? pass_side_info : nullptr;
    config.user = e;
    const zelto_status status = stream_encoder_init(e->stream, config);
    if (status != ZELTO_OK) {
        delete e;
        return status;
    }
    *encoder = e;
    return ZELTO_OK;
}

int zelto_encoder_push(zelto_encoder* encoder, const int16_t* samples, size_t frames) {
    if (encoder == nullptr || (samples == nullptr && frames > 0)) return ZELTO_BAD_ARGUMENT;
    // An empty push is still forwarded, because the loop below would skip it and the stream
    // encoder's status would be lost. Null samples are accepted only in this case.
    if (frames == 0) return stream_encoder_push(encoder->stream, samples, 0);
    const size_t channels = static_cast<size_t>(encoder->stream.config.channels);
    while (frames > 0) {
        // Keeps the count within the int that the stream encoder takes: 2,500,000 frames go in as
        // 1,048,576, 1,048,576 and 402,848.
        const size_t piece = std::min(frames, PUSH_PIECE_FRAMES);
        const zelto_status status =
            stream_encoder_push(encoder->stream, samples, static_cast<int>(piece));
        // Pieces before the failing one have already been encoded, so pushing the same buffer
        // again would feed them twice.
        if (status != ZELTO_OK) return status;
        // Samples are interleaved, so the pointer moves by frames times channels.
        samples += piece * channels;
        frames -= piece;
    }
    return ZELTO_OK;
}

int zelto_encoder_finish(zelto_encoder* encoder) {
    if (encoder == nullptr) return ZELTO_BAD_ARGUMENT;
    return stream_encoder_finish(encoder->stream);
}

// Copies the values as they stand now; the caller must ask again after further pushes.
int zelto_encoder_get_info(const zelto_encoder* encoder, zelto_encoder_info* info) {
    if (encoder == nullptr || info == nullptr) return ZELTO_BAD_ARGUMENT;
    const StreamEncoder& s = encoder->stream;
    info->low_band_rate_hz = s.low_band_rate;
    info->channels = s.config.channels;
    info->low_band_delay_frames = s.low_band_lag;
    info->block_frames = s.settings.block_length;
    info->blocks = s.blocks;
    info->side_info_bytes = s.side_info_bytes;
    info->low_band_frames = s.low_band_frames;
    return ZELTO_OK;
}

// Null is fine, as delete ignores it. This doesn't finish the stream, so zelto_encoder_finish has
// to be called before it if the end is wanted.
void zelto_encoder_destroy(zelto_encoder* encoder) {
    delete encoder;
}

} // extern "C"
