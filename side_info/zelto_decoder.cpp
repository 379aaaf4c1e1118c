// The library's decoder handle: the decoder core with a packet queue of its
// own and the caller's output callback.
#include "zelto/zelto_decoder.h"

#include <cstdint>
#include <new>

#include "side_info/packet_queue.h"
#include "side_info/stream_decoder.h"

// The public macro and the internal constant are defined apart, so the build stops here if one
// changes without the other.
static_assert(ZELTO_DECODER_HALF_RATE_LIMIT_HZ == HALF_RATE_LIMIT_HZ);

// The core's configuration holds pointers to packets and to the handle itself, so a handle must
// stay at the address it was created at; copying or moving one would leave those pointers on the
// old object.
struct zelto_decoder {
    StreamDecoder core;
    PacketQueue packets;
    zelto_pcm_write write = nullptr;
    void* context = nullptr;
    bool finished = false;
    // Set once the caller's callback returns nonzero and not cleared again, so later pushes and
    // finishes end with ZELTO_BAD_STATE.
    bool refused = false;
};

namespace {

// Samples handed to the core per call, so that a count too large for it
// goes in pieces.
constexpr std::size_t PUSH_FRAMES = 1 << 20;

// The core counts samples over all channels, the caller's callback counts frames: 1152 stereo
// samples are reported as 576.
bool write_output(void* context, const int16_t* samples, int count) {
    auto& d = *static_cast<zelto_decoder*>(context);
    if (d.write(d.context, samples, std::size_t(count / d.core.config.channels)) == 0) return true;
    d.refused = true;
    return false;
}

int state_status(const zelto_decoder* d) {
    if (d == nullptr) return ZELTO_BAD_ARGUMENT;
    if (d->refused || d->finished) return ZELTO_BAD_STATE;
    return ZELTO_OK;
}

} // namespace

extern "C" {

int zelto_decoder_create(zelto_decoder** decoder, int low_rate_hz, int channels,
                         zelto_pcm_write write, void* context) {
    if (decoder == nullptr) return ZELTO_BAD_ARGUMENT;
    *decoder = nullptr;
    // Checked after the output pointer is cleared, so each failure from here on leaves the caller
    // a null handle.
    if (write == nullptr) return ZELTO_BAD_ARGUMENT;
    if (channels < 1 || channels > MAX_CHANNELS || !stream_decoder_rate_ok(low_rate_hz))
        return ZELTO_UNSUPPORTED_FORMAT;
    auto* d = new (std::nothrow) zelto_decoder;
    if (d == nullptr) return ZELTO_OUT_OF_MEMORY;
    d->write = write;
    d->context = context;
    StreamDecoderConfig config;
    config.channels = channels;
    config.low_rate_hz = low_rate_hz;
    config.read_packet = packet_queue_read;
    config.read_context = &d->packets;
    config.write = write_output;
    config.write_context = d;
    packet_queue_init(d->packets, false);
    // The callback, its context and the queue are in place before the core starts, since the
    // configuration already points to them.
    if (!stream_decoder_init(d->core, config)) {
        delete d;
        return ZELTO_OUT_OF_MEMORY;
    }
    *decoder = d;
    return ZELTO_OK;
}

int zelto_decoder_push_side_info(zelto_decoder* d, const void* bytes, size_t count) {
    if (const int status = state_status(d); status != ZELTO_OK) return status;
    if (bytes == nullptr && count > 0) return ZELTO_BAD_ARGUMENT;
    if (count > 0) packet_queue_push(d->packets, static_cast<const std::uint8_t*>(bytes), count);
    return ZELTO_OK;
}

int zelto_decoder_push(zelto_decoder* d, const int16_t* samples, size_t frames) {
    if (const int status = state_status(d); status != ZELTO_OK) return status;
    if (samples == nullptr && frames > 0) return ZELTO_BAD_ARGUMENT;
    const int channels = d->core.config.channels;
    // The core takes its sample count as an int, hence the pieces: 3000000 frames go as 1048576,
    // 1048576 and 902848. If the core fails on one piece, the earlier ones have already been
    // decoded.
    while (frames > 0) {
        const std::size_t take = frames < PUSH_FRAMES ? frames : PUSH_FRAMES;
        if (!stream_decoder_push(d->core, samples, int(take) * channels)) return ZELTO_OUTPUT_REFUSED;
        samples += take * std::size_t(channels);
        frames -= take;
    }
    return ZELTO_OK;
}

int zelto_decoder_finish(zelto_decoder* d) {
    if (const int status = state_status(d); status != ZELTO_OK) return status;
    // Set before the core is flushed, so a finish whose output is refused still cannot be
    // repeated.
    d->finished = true;
    return stream_decoder_finish(d->core) ? ZELTO_OK : ZELTO_OUTPUT_REFUSED;
}

// Does not ask state_status, so the counts can still be read after a finish or a refusal.
int zelto_decoder_get_info(const zelto_decoder* d, zelto_decoder_info* info) {
    if (d == nullptr || info == nullptr) return ZELTO_BAD_ARGUMENT;
    const StreamDecoder& core = d->core;
    info->output_rate_hz = core.output_rate_hz;
    info->channels = core.config.channels;
    info->delay_frames =
        core.half_rate ? ZELTO_DECODER_DELAY_HALF_RATE : ZELTO_DECODER_DELAY_FULL_RATE;
    info->blocks = core.blocks;
    info->failed_blocks = core.failed_blocks;
    info->blocks_without_side_info = core.tail_blocks;
    return ZELTO_OK;
}

// Does not finish the stream; a null handle is accepted, because delete does nothing on one.
void zelto_decoder_destroy(zelto_decoder* d) {
    delete d;
}

} // extern "C"
