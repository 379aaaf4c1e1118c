/* Zelto: an audio band-extension codec. The one header to include.
 *
 *   zelto_defines.h  the status codes and zelto_strerror
 *   zelto_encoder.h  PCM frames in, low-band frames and side-info packets out
 *   zelto_decoder.h  low-band frames and side-info packets in, full band out
 *   zelto_zlx.h      the bytes of a .zlx (MP3) stream in, full band out
 *
 * Build with: cc prog.c $(pkg-config --cflags --libs zelto) */
#ifndef ZELTO_H
#define ZELTO_H

#include "zelto_defines.h"
#include "zelto_decoder.h"
#include "zelto_zlx.h"
#if defined(__has_include)
#if __has_include("zelto_encoder.h")
#include "zelto_encoder.h"
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define ZELTO_VERSION_MAJOR 0
#define ZELTO_VERSION_MINOR 1

/* The library's version, "MAJOR.MINOR", as it was built (which may be newer
 * than the header's macros). */
ZELTO_EXPORT const char* zelto_version_string(void);

#ifdef __cplusplus
}
#endif

#endif
