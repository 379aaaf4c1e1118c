/* Zelto: the decoder. Low-band frames and their side-info packets in,
 * full-band frames out.
 *
 * A zelto_decoder rebuilds the upper half of the band from a low band (the
 * sound below a quarter of the original rate, as zeltocodec -e or an MP3
 * decoder gives it) and the side-info stream made with it. One handle
 * decodes one stream; handles share nothing, so several may run at once on
 * different threads. No call prints anything or ends the process.
 *
 * Rates: a low band at 24000 Hz or below is half-rate: the output runs at
 * twice its rate, two output frames per low-band frame. Above that the
 * output runs at the low band's rate, one frame per frame.
 *
 * Delays: the output lags the low band by ZELTO_DECODER_DELAY_HALF_RATE (67)
 * output frames at half rate and ZELTO_DECODER_DELAY_FULL_RATE (68) at full
 * rate: output frame k holds the low band of output frame k - delay. The
 * filters hold that much back at the end: push as many frames of silence
 * (34 low-band frames at half rate, 68 at full rate) before
 * zelto_decoder_finish to get the last of the low band out.
 *
 * Side info: a block is 576 output frames (384 when the stream's
 * configuration says so) and reads one packet when it starts. Push a
 * block's packet before the low band that reaches into the block: the
 * decoder reads the bytes pushed so far in order, and a block that finds
 * none fades the high band out (counted in zelto_decoder_info's
 * blocks_without_side_info). Pushing the whole side-info stream first, then
 * the low band, decodes as zeltocodec -d does, byte for byte.
 *
 * Output: full-band frames (interleaved int16, the low band's channel
 * count) go to the callback given at creation, from within
 * zelto_decoder_push and zelto_decoder_finish, on the calling thread, in
 * runs of up to 128 frames. The output depends only on the bytes and
 * samples pushed, never on how they were divided between calls. */
#ifndef ZELTO_DECODER_H
#define ZELTO_DECODER_H

#include <stddef.h>
#include <stdint.h>

#include "zelto_defines.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ZELTO_DECODER_HALF_RATE_LIMIT_HZ 24000
#define ZELTO_DECODER_DELAY_HALF_RATE 67
#define ZELTO_DECODER_DELAY_FULL_RATE 68

/* The output goes to a zelto_pcm_write (zelto_defines.h): a nonzero return
 * stops the decode, the call that made the frames returns
 * ZELTO_OUTPUT_REFUSED and so does every later one. */

typedef struct zelto_decoder zelto_decoder;

typedef struct zelto_decoder_info {
    int output_rate_hz;            /* twice the low band's rate at half rate */
    int channels;
    int delay_frames;              /* output frames by which the output lags the low band */
    long blocks;                   /* blocks started */
    long failed_blocks;            /* of them: packet refused or made for another channel count */
    long blocks_without_side_info; /* of them: no bytes left when they started */
} zelto_decoder_info;

/* Makes a decoder for a low band of `channels` (1 or 2) at `low_rate_hz`
 * (1 .. 268435455) into *decoder; `write` takes the output. Returns
 * ZELTO_OK, ZELTO_BAD_ARGUMENT (a null pointer), ZELTO_UNSUPPORTED_FORMAT
 * or ZELTO_OUT_OF_MEMORY (then *decoder is NULL). */
ZELTO_EXPORT int zelto_decoder_create(zelto_decoder** decoder, int low_rate_hz, int channels,
                                      zelto_pcm_write write, void* context);

/* Appends `count` bytes of the side-info stream (any pieces: a packet may
 * be split between calls; the bytes are copied). */
ZELTO_EXPORT int zelto_decoder_push_side_info(zelto_decoder* decoder, const void* bytes,
                                              size_t count);

/* Takes `frames` interleaved low-band frames and writes every output frame
 * they complete. ZELTO_BAD_STATE after zelto_decoder_finish or a refused
 * output. */
ZELTO_EXPORT int zelto_decoder_push(zelto_decoder* decoder, const int16_t* samples,
                                    size_t frames);

/* The low band is over: writes the frames still pending. Later pushes give
 * ZELTO_BAD_STATE. */
ZELTO_EXPORT int zelto_decoder_finish(zelto_decoder* decoder);

ZELTO_EXPORT int zelto_decoder_get_info(const zelto_decoder* decoder, zelto_decoder_info* info);

/* Frees the decoder (NULL is ignored). */
ZELTO_EXPORT void zelto_decoder_destroy(zelto_decoder* decoder);

#ifdef __cplusplus
}
#endif

#endif
