// Decoding the MPEG audio of a .zlx file into a 16-bit RIFF WAVE low band.
#pragma once

// Decodes every frame of mpeg_name, with no gapless trimming, into the
// 16-bit WAV file wav_name (created or truncated). The low band then keeps
// the encoder's and the decoder's delays, which the side info is aligned to.
// Returns 0, or 1 after a message naming the file.
int decode_mpeg_to_wav(const char* mpeg_name, const char* wav_name);
