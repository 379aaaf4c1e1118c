/* Zelto: the .zlx decoder. MP3 bytes in, full-band PCM out.
 *
 * A .zlx file is an ordinary MP3 stream whose frames carry the side info in
 * their ancillary data. A zelto_zlx_decoder takes its bytes in any pieces
 * (they may start in the middle of a frame, as a live stream joined late
 * does), decodes the MPEG audio (libmpg123) to the low band, takes the side
 * info out of the frames and rebuilds the full band from both with the
 * decoder of zelto_decoder.h. No temporary file is made; memory stays the
 * same however long the stream. No call prints anything or ends the
 * process; handles share nothing.
 *
 * Timing: the output starts at the original's first frame and has its
 * length. The chain's delays (the MP3 encoder's, the MPEG decoder's 529
 * samples, the Zelto encoder's and decoder's filters) are trimmed, from the
 * header frame's delay and padding where the stream has one; without one,
 * from the chain's known delays, and the output then ends less than one
 * block after the side info's last block. A stream without side info gives
 * its low band.
 *
 * The gap fill (on by default) fills the stripe between the MP3's upper
 * edge and the rebuilt band with noise shaped by both neighbours.
 *
 * Output: interleaved int16 frames at rate_hz (twice the MP3's rate up to
 * 24 kHz) go to the callback given at creation, on the calling thread, from
 * within zelto_zlx_decoder_push and zelto_zlx_decoder_finish. When push
 * returns, every frame the bytes pushed so far can give has been given
 * (bar what the decoder's filters and the trimming of the end hold back);
 * finish gives the rest. The output depends only on the bytes, never on how
 * they were divided, nor on the thread count.
 *
 * Threads: with threads = 2 (the default) the MPEG decoding, the side-info
 * extraction and the low band's filtering run on a thread of the handle's
 * own, the high band's synthesis on the calling thread, handing blocks of
 * frames through a small bounded queue: the two halves of the work overlap,
 * which is what makes a decode faster than the MP3 decoding alone on two
 * cores. The pipeline lives inside the handle (as the frame threads of
 * ffmpeg's decoders do) rather than as two public stages, so that the
 * stages' hand-over (the low band already at the output rate, in the
 * decoder's own format) stays private and free to change. A caller who
 * wants the writing apart too runs it on a thread of its own from the
 * callback (zeltodec does). Calls on one handle must not overlap. */
#ifndef ZELTO_ZLX_H
#define ZELTO_ZLX_H

#include <stddef.h>
#include <stdint.h>

#include "zelto_decoder.h"
#include "zelto_defines.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct zelto_zlx_decoder zelto_zlx_decoder;

typedef struct zelto_zlx_settings {
    int gap_fill;  /* 1 (default): fill the gap under the rebuilt band; 0: leave it */
    int threads;   /* 1: every step on the calling thread; 2 (default): see above */
    /* 1 (default): the bytes may start anywhere, as a stream joined in the
     * middle; the first frame is searched for. 0: they start with a frame
     * (or an ID3v2 tag before one), as a file does; a stream that does not
     * is refused with ZELTO_MP3_NO_LAYER3. */
    int search_first_frame;
} zelto_zlx_settings;

/* The defaults: gap fill on, 2 threads, the first frame searched for. */
ZELTO_EXPORT void zelto_zlx_settings_init(zelto_zlx_settings* settings);

typedef struct zelto_zlx_info {
    int format_known;        /* 1 once the first frame was found: the fields below are set */
    int rate_hz;             /* of the output */
    int channels;            /* 1 or 2, the MP3's first frame's */
    int has_header_frame;    /* the stream starts with a header frame (delay and padding) */
    long long frames_written;  /* output frames given to the callback */
    long mp3_frames;         /* MPEG audio frames read so far */
    long side_info_blocks;   /* blocks up to the last one whose packet was found; 0: no Zelto side info */
    long lost_blocks;        /* of them, lost or damaged (their high band fades out) */
    long gaps;               /* places where bytes that are no frame were skipped */
    long skipped_bytes;      /* bytes skipped there */
} zelto_zlx_info;

/* The kept side-info stream goes to a zelto_bytes_write (zelto_defines.h):
 * the packets found in the frames, with an entry for each lost block, as
 * zeltocodec -d reads them. A nonzero return turns the side-info output off. */

/* Makes a decoder into *decoder, with `settings` (NULL: the defaults) and
 * `write` for the output. ZELTO_OK, ZELTO_BAD_ARGUMENT (a null pointer, a
 * setting out of range) or ZELTO_OUT_OF_MEMORY (then *decoder is NULL). */
ZELTO_EXPORT int zelto_zlx_decoder_create(zelto_zlx_decoder** decoder,
                                          const zelto_zlx_settings* settings,
                                          zelto_pcm_write write, void* context);

/* Also hands the side-info stream to `write` (before the first push). */
ZELTO_EXPORT int zelto_zlx_decoder_keep_side_info(zelto_zlx_decoder* decoder,
                                                  zelto_bytes_write write, void* context);

/* Takes `count` bytes of the stream (copied) and gives the output they
 * complete. ZELTO_OK; ZELTO_MP3_NO_LAYER3 (a stream that must start with a
 * frame does not), ZELTO_MP3_DECODER_FAILED, ZELTO_OUT_OF_MEMORY,
 * ZELTO_UNSUPPORTED_FORMAT, ZELTO_OUTPUT_REFUSED (the callback said stop);
 * after an error or after finish, ZELTO_BAD_STATE. */
ZELTO_EXPORT int zelto_zlx_decoder_push(zelto_zlx_decoder* decoder, const void* bytes,
                                        size_t count);

/* The stream is over: gives the rest of the output. ZELTO_MP3_NO_LAYER3
 * when no frame was found at all; else as push. */
ZELTO_EXPORT int zelto_zlx_decoder_finish(zelto_zlx_decoder* decoder);

/* What is known so far (between calls). */
ZELTO_EXPORT int zelto_zlx_decoder_get_info(const zelto_zlx_decoder* decoder,
                                            zelto_zlx_info* info);

/* Stops the threads and frees the decoder (NULL is ignored); the output
 * not yet given is dropped. */
ZELTO_EXPORT void zelto_zlx_decoder_destroy(zelto_zlx_decoder* decoder);

#ifdef __cplusplus
}
#endif

#endif
