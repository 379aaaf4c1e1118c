// zeltodec's decode, streaming: the .zlx is read once, from a file or a
// pipe; each frame goes to libmpg123 for the low band and to the side-info
// extractor for its packets, and the decoder core rebuilds the full band
// from both as they come. No temporary file is made.
//
// With two threads (the default), the MPEG decoding and the extraction run
// on one, the core and the output on the other, handing blocks of frames
// through a small bounded queue; the output is the same byte for byte as
// with one thread.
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
    int threads = 2;                      // 1: everything on the calling thread
};

// Output frames by which the chain delays the original, for a half-rate
// low band (24000 Hz or below) or a full-rate one: with a header frame's
// encoder delay (in low-band samples, the Zelto encoder's filter included,
// rounded up to a whole sample), or with header_delay < 0 the known delays.
long zlx_chain_delay(bool half_rate, long header_delay);

// Runs the decode; 0 after success, 1 after a message.
int run_zlx_pipeline(const ZlxRun& run);
