/* Zelto: the encoder. PCM frames in, low-band frames and side-info packets
 * out.
 *
 * A zelto_encoder splits a sound at a quarter of its sample rate: the lower
 * half comes out as ordinary PCM (the low band, to be stored or coded by
 * any PCM or MP3 encoder), the upper half as a small side-info stream from
 * which a zelto_decoder rebuilds it. One handle encodes one stream; handles
 * share nothing, so several may run at once on different threads. No call
 * prints anything or ends the process.
 *
 * Rates: sources at 32000, 44100 or 48000 Hz, 1 or 2 channels. The
 * half-rate low band (band -1, the default) runs at half the source rate;
 * a full-rate low band (band 0..7: the coded high band starts at that band)
 * at the source rate. With resample_to_32k a 44100 or 48000 Hz source is
 * converted to 32000 Hz first, and the low band runs at 16000 Hz (half
 * rate) or 32000 Hz. zelto_encoder_get_info gives the rate chosen.
 *
 * Output: both go to the callbacks given at creation, from within
 * zelto_encoder_push and zelto_encoder_finish, on the calling thread. The
 * encoder gathers the source in chunks of ZELTO_ENCODER_CHUNK_FRAMES
 * frames; each complete chunk gives its low band (interleaved int16, the
 * source's channel count, up to ZELTO_ENCODER_CHUNK_FRAMES frames at a
 * time) and a packet for each block of the side info that it completes,
 * the packets first. Each packet is handed over whole, in stream order:
 * writing the bytes one after the other gives the side-info stream that
 * zeltocodec -e writes, and the low band is the samples of its low-band
 * file, byte for byte. What comes out does not depend on how the source is
 * divided between calls.
 *
 * Delays: the low band lags the source by low_band_delay_frames low-band
 * frames (zelto_encoder_get_info; with resample_to_32k the converter's part
 * of it is known for the half-rate low band only, and a full-rate low band
 * reports the low-pass filter's delay alone), and the filters hold that much back:
 * zelto_encoder_finish puts through what was gathered but adds nothing, as
 * zeltocodec does. A block without all of its frames at the end gets no
 * packet.
 *
 * Errors: every call returns ZELTO_OK (0) or a negative zelto_status. A
 * callback that returns nonzero stops the stream: the call returns
 * ZELTO_OUTPUT_REFUSED and every later push or finish ZELTO_BAD_STATE. */
#ifndef ZELTO_ENCODER_H
#define ZELTO_ENCODER_H

#include <stddef.h>
#include <stdint.h>

#include "zelto_defines.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ZELTO_ENCODER_CHUNK_FRAMES 256
#define ZELTO_ENCODER_HALF_RATE (-1)
#define ZELTO_ENCODER_MAX_BAND 7

/* The low band goes to a zelto_pcm_write and the side info to a
 * zelto_bytes_write (zelto_defines.h), one whole packet per call; a nonzero
 * return from either stops the stream. */

typedef struct zelto_encoder zelto_encoder;

typedef struct zelto_encoder_settings {
    int sample_rate_hz;  /* the source's: 32000, 44100 or 48000 */
    int channels;        /* 1 or 2 */
    int band;            /* ZELTO_ENCODER_HALF_RATE (-1), or 0..7 for a full-rate low band */
    int resample_to_32k; /* nonzero: a 44100 or 48000 Hz source is converted to 32000 Hz first */
} zelto_encoder_settings;

typedef struct zelto_encoder_info {
    int low_band_rate_hz;
    int channels;
    int low_band_delay_frames; /* low-band frames by which the low band lags the source */
    int block_frames;          /* source frames (after any conversion to 32000 Hz)
                                  per side-info packet: 576 or 384 */
    long blocks;               /* packets handed out so far */
    long side_info_bytes;      /* bytes of those packets */
    int64_t low_band_frames;   /* low-band frames handed out so far */
} zelto_encoder_info;

/* Fills `settings` with the defaults: 44100 Hz, 2 channels, half rate, no
 * conversion. */
ZELTO_EXPORT void zelto_encoder_settings_init(zelto_encoder_settings* settings);

/* Makes an encoder for `settings` into *encoder. `low_band` takes the low
 * band and `side_info` the packets (either may be NULL to drop that
 * output); `context` is handed to both. Returns ZELTO_OK,
 * ZELTO_BAD_ARGUMENT (a null encoder or settings pointer, a band outside
 * -1..7), ZELTO_UNSUPPORTED_FORMAT (a rate or channel count above) or
 * ZELTO_OUT_OF_MEMORY; on failure *encoder is NULL. */
ZELTO_EXPORT int zelto_encoder_create(zelto_encoder** encoder,
                                      const zelto_encoder_settings* settings,
                                      zelto_pcm_write low_band,
                                      zelto_bytes_write side_info, void* context);

/* Takes `frames` interleaved source frames (frames * channels samples; the
 * samples are copied) and writes the output of every chunk they complete.
 * ZELTO_BAD_ARGUMENT for a null encoder, or null samples with frames
 * (nothing is taken); ZELTO_BAD_STATE after zelto_encoder_finish or a
 * stop. */
ZELTO_EXPORT int zelto_encoder_push(zelto_encoder* encoder, const int16_t* samples, size_t frames);

/* The source is over: writes the output of the frames still gathered.
 * Later pushes and finishes give ZELTO_BAD_STATE. */
ZELTO_EXPORT int zelto_encoder_finish(zelto_encoder* encoder);

/* Fills `info` (at any time after creation). ZELTO_BAD_ARGUMENT for a null
 * pointer. */
ZELTO_EXPORT int zelto_encoder_get_info(const zelto_encoder* encoder, zelto_encoder_info* info);

/* Frees the encoder (NULL is ignored). */
ZELTO_EXPORT void zelto_encoder_destroy(zelto_encoder* encoder);

#ifdef __cplusplus
}
#endif

#endif
