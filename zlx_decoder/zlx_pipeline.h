// zeltodec's decode, streaming: the .zlx is read once, from a file or a
// pipe; each frame goes to libmpg123 for the low band and to the side-info
// extractor for its packets, and the decoder core rebuilds the full band
// from both as they come. No temporary file is made.
//
// On several threads, the MPEG decoding, the extraction and the low band's
// own path run on one, the high band's synthesis and the mixing on the
// next, and (with three, the default) the writing on a third, handing
// blocks of frames through small bounded queues; the output is the same
// byte for byte as with one thread. Memory stays the same however long the
// input.
//
// Timing: the output starts at the original's first frame and has the
// original's length. The chain's delays (lame's encoder delay, the MPEG
// decoder's 529 samples, the Zelto encoder's and decoder's filters) are
// trimmed, taken from the header frame's delay and padding where the file
// has one; without one, from the known delays of the chain, and the output
// ends less than one block after the end of the side info's last block.
#pragma once

#include "sample_file/sample_file.h"

struct ZlxRun {
    const char* input_name = nullptr;     // "-": standard input
    const char* output_name = nullptr;    // "-": standard output
    const char* side_info_name = nullptr; // also keep the extracted side-info stream; may be null
    SampleFileType output_type = WAV_S16;
    int threads = 3;                      // 1: everything on the calling thread; 2: the MPEG side
                                          // apart; 3 or more: the writing too
    bool gap_fill = true;                 // fill the gap between the low band and the rebuilt band
};

// Output frames by which the chain delays the original, for a half-rate
// low band (24000 Hz or below) or a full-rate one: with a header frame's
// encoder delay (in low-band samples, the Zelto encoder's filter included,
// rounded up to a whole sample), or with header_delay < 0 the known delays.
long zlx_chain_delay(bool half_rate, long header_delay);

// Runs the decode; 0 after success, 1 after a message.
int run_zlx_pipeline(const ZlxRun& run);
