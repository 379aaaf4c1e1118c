#pragma once
// Combining an MP3 stream with a side-info stream: every Layer III frame is
// written anew with its share of side-info packets in its ancillary data and
// the smallest bit rate that holds it, behind a header frame that tells
// players the length, the seek table and the delay and padding to trim.

#include <cstdint>
#include <cstdio>

#include "mp3_combiner/combine_messages.h"
#include "mp3_combiner/frame_rewriter.h"
#include "zelto/zelto_defines.h"

// What the header frame says, and where the messages of the run go. The
// timing is that of the audio lame encoded (the low band), at its sample
// rate.
struct CombineSettings {
    // Write the header frame (lame's -t asks for none).
    bool header_frame = true;
    // The low band's length in samples per channel; -1 when not known: the
    // padding is then the least lame leaves, so players may run past the end
    // by less than a frame but never stop short of it.
    std::int64_t low_band_frames = -1;
    // Samples by which the low band lags the source it was made of; added to
    // lame's encoder delay so that players start at the source's first sample.
    int low_band_lag = 0;
    // Where refused side-info packets ("Error in the Zelto bitstream...") and
    // dropped bits ("Warning! Dropping Zelto bits (too big bitrate)", ...)
    // are reported while the frames are written, in the order they happen.
    // No `say`: nowhere (the combiner never prints).
    SampleMessages messages;
};

// Why combining stopped, and how far it came.
enum class CombineStop { Mp3Ended, InvalidFrame };

struct CombineOutcome {
    unsigned long frames_written = 0;      // audio frames, the header frame not counted
    unsigned long frames_with_packets = 0; // of those, the frames that carry packets
    bool header_frame = false;             // a header frame was written
    CombineStop stop = CombineStop::Mp3Ended;
    // The audio frames written per bit-rate index, and the MPEG version whose
    // bit-rate table they use (that of the last frame parsed; MPEG-1 when
    // there was none): what print_bitrate_statistics shows.
    BitrateHistogram histogram;
    int version = 10;
};

// Reads Layer III frames from `mp3` and side-info packets from `side_info`
// (both open for reading in binary mode), and writes the combined stream to
// `output` (open for writing in binary mode; it need not be seekable). None
// of the three streams is closed.
//
// With a header frame, both inputs are read twice: first to lay the frames
// out (quietly, writing nothing), then again from the positions they had at
// the call. Inputs that cannot seek get no header frame.
//
// Every frame of the MP3 stream is written. Each gets the packets of its
// blocks (two, or three for 384-sample blocks) until the side info ends or a
// frame gets none; the frames after that carry fill only. Combining stops at
// the end of the MP3 stream and at bytes that are not a Layer III frame; the
// frames written so far stay, followed by the fill of the last frame's spare
// bytes. A last frame cut short by the end of the file counts as the end of
// the stream. A leading ID3v2 tag and a trailing 128-byte ID3v1 tag of the
// MP3 stream are copied unchanged (before the header frame, after the final
// fill).
//
// `outcome` tells how far it came, whatever the result. Returns ZELTO_OK;
// ZELTO_MP3_NO_LAYER3 when the MP3 stream holds no frame; or
// ZELTO_MP3_INVALID_FRAME when it stopped at bytes that are not a frame
// (before the end of the file), so the stream was not combined in full.
// Write errors are not reported here: the caller checks ferror/fclose on
// `output`.
zelto_status combine_streams(std::FILE* mp3, std::FILE* side_info, std::FILE* output,
                             const CombineSettings& settings, CombineOutcome& outcome);
