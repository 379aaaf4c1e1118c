// The inside of the .zlx decoder (zelto_zlx_decoder): each frame goes to
// libmpg123 for the low band and to the side-info extractor for its
// packets, and the decoder core rebuilds the full band from both as they
// come; the chain's delays are trimmed.
//
// The work is cut in two: the MPEG side (frames, MPEG decoding, extraction,
// the low band's own path) and the decoder side (synthesis, mixing, gap
// fill, trimming), which hand each other blocks of frames. With two threads
// the MPEG side runs on a thread of the handle's own; the output is the
// same byte for byte as with one.
#pragma once

// Output frames by which the chain delays the original, for a half-rate
// low band (24000 Hz or below) or a full-rate one: with a header frame's
// encoder delay (in low-band samples, the Zelto encoder's filter included,
// rounded up to a whole sample), or with header_delay < 0 the known delays.
long zlx_chain_delay(bool half_rate, long header_delay);
