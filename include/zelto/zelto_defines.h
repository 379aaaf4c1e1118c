/* Zelto: what every call of the libraries comes to.
 *
 * One vocabulary for all of them: ZELTO_OK (0) or a negative code, and
 * zelto_strerror for a line of text about it (no newline). No call of the
 * libraries prints anything or ends the process; the programs print these
 * texts and choose their exit statuses. */
#ifndef ZELTO_DEFINES_H
#define ZELTO_DEFINES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define ZELTO_EXPORT __attribute__((visibility("default")))
#else
#define ZELTO_EXPORT
#endif

typedef enum zelto_status {
    ZELTO_OK = 0,

    /* Any call */
    ZELTO_BAD_ARGUMENT = -1,       /* a null pointer, a negative count, a setting out of range */
    ZELTO_OUT_OF_MEMORY = -2,      /* an allocation failed */
    ZELTO_BAD_STATE = -3,          /* a call out of order: after the end, or after an error stopped the stream */
    ZELTO_UNSUPPORTED_FORMAT = -4, /* a rate or channel count this codec does not take */
    ZELTO_OUTPUT_REFUSED = -5,     /* the caller's output callback asked to stop */
    ZELTO_READ_FAILED = -6,        /* an input stream reported an error */
    ZELTO_WRITE_FAILED = -7,       /* an output stream reported an error */

    /* Sample files */
    ZELTO_SAMPLE_NO_MAGIC = -20,           /* the file ended before its first four bytes */
    ZELTO_SAMPLE_UNKNOWN_TYPE = -21,       /* the first four bytes (or the code) name no readable format */
    ZELTO_SAMPLE_HEADER_REFUSED = -22,     /* a header no sound has or this library cannot read */
    ZELTO_SAMPLE_TYPE_NOT_WRITABLE = -23,  /* a code outside 0..12 for writing */
    ZELTO_SAMPLE_BAD_CHANNELS = -24,       /* fewer than 1 channel for writing */
    ZELTO_SAMPLE_HEADER_NOT_WRITTEN = -25, /* the writer's header could not be written */
    ZELTO_SAMPLE_WRITE_FAILED = -26,       /* a sample, or the stream before its trailer, failed */
    ZELTO_SAMPLE_FOOTER_NOT_WRITTEN = -27, /* the writer's trailer could not be written */
    ZELTO_SAMPLE_NOT_OPEN = -28,           /* the record has no open file */

    /* Side info */
    ZELTO_PACKET_REJECTED = -40,   /* a packet broken, out of sequence or of impossible values */
    ZELTO_SIDE_INFO_ENDED = -41,   /* the side-info stream ended */

    /* MP3 streams */
    ZELTO_MP3_NO_LAYER3 = -60,     /* the stream holds no Layer III frame */
    ZELTO_MP3_INVALID_FRAME = -61, /* bytes that are not a frame after some frames */
    ZELTO_MP3_DECODER_FAILED = -62, /* the MPEG decoder could not be started or refused the stream */
    ZELTO_MP3_ENDED = -63           /* the MP3 stream ended before another whole frame */
} zelto_status;

/* The two kinds of output callback every handle uses. Each gets the
 * `context` given with it. What it is handed is valid during the call only.
 * It returns 0 to go on; anything else asks the handle to stop (what that
 * does is said where the callback is given). */

/* Takes `frames` interleaved 16-bit frames (of the handle's channel count). */
typedef int (*zelto_pcm_write)(void* context, const int16_t* samples, size_t frames);

/* Takes `count` bytes. */
typedef int (*zelto_bytes_write)(void* context, const uint8_t* bytes, size_t count);

/* A line of text for `status` (any int; unknown codes get a line saying so). */
ZELTO_EXPORT const char* zelto_strerror(int status);

#ifdef __cplusplus
}
#endif

#endif
