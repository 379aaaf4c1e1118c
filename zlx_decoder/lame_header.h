// The header frame an MP3 encoder may put first: a Layer III frame without
// audio whose payload starts with a Xing ("Xing" or "Info") header (frame
// count, byte count, seek table, quality) and, after it, the LAME extension
// that holds the encoder delay and the padding at the end.
#pragma once

#include <cstdint>

struct LameHeader {
    long frames = -1;     // audio frames after the header frame; -1 when not given
    bool has_delay = false;
    int delay = 0;        // samples the encoder put before the first sample of the input
    int padding = 0;      // samples it added after the last
};

// True when the frame of `length` bytes at `frame` is a header frame; its
// fields go to `header`.
bool parse_lame_header(const std::uint8_t* frame, long length, LameHeader& header);
