// The encoder's entry: a PCM sample file in, a low-band sample file and a
// side-info stream out. A driver over the stream encoder
// (encoder/stream_encoder.h) that reads, writes and reports.
#pragma once

#include <cstdint>

#include "sample_file/sample_file.h"

// What an encode came to.
struct EncodeResult {
    int rate = -1; // the low-band sample rate in Hz, or -1 after a message
    // Side-info bit rate (bits per second) as the statistics line printed it,
    // once the encode reached that line (a write error found after it still
    // fails the encode); 0 before.
    int side_info_bitrate = 0;
    // ZELTO_SAMPLE_HEADER_NOT_WRITTEN or ZELTO_SAMPLE_FOOTER_NOT_WRITTEN when the low
    // band's header or trailer could not be written: nothing more was said,
    // and the caller reports it (the programs end with status 1). Otherwise
    // ZELTO_OK.
    zelto_status low_band_status = ZELTO_OK;
    // The low band as written: its frames, and by how many of them it lags
    // the source (the splitter's or low-pass's delay, and the converter's).
    std::int64_t low_band_frames = 0;
    int low_band_lag = 0;
};

// Encodes iName into the low-band file oName and the side-info stream ztName
// (nullptr: standard output). `resample_to_32k` nonzero converts a 44.1 or
// 48 kHz source to 32 kHz first; a negative `band` selects the half-rate low
// band, 0..7 a full-rate low band whose coded high band starts at that band.
// `ends_the_run`: nothing follows in this process but its exit. A signal
// that comes once the outputs are in place then stays blocked and is
// dropped at exit, so the exit status (0) tells what was left, not when the
// signal came.
EncodeResult encode_file(const char* iName, const char* oName, const char* ztName,
                         SampleFileType output_type, int resample_to_32k, int band,
                         bool ends_the_run = false);
