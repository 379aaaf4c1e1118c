// The encoder's entry: a PCM sample file in, a low-band sample file and a
// side-info stream out.
#pragma once

#include "sample_file/sample_file.h"

// Encodes iName into the low-band file oName and the side-info stream ztName
// (nullptr: standard output). `resample_to_32k` nonzero converts a 44.1 or
// 48 kHz source to 32 kHz first; a negative `band` selects the half-rate low
// band, 0..7 a full-rate low band whose coded high band starts at that band.
// Returns the low-band sample rate in Hz, or -1 after a message.
int encode_file(const char* iName, const char* oName, const char* ztName,
                SampleFileType output_type, int resample_to_32k, int band);

// Side-info bit rate (bits per second) of the last encode_file call that
// reached its statistics line, as that line printed it (a write error found
// after it still fails the call); read by the wrapper after a success.
extern int side_info_bitrate;
