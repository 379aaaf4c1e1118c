#pragma once
// Combining an MP3 stream with a side-info stream: every Layer III frame is
// written anew with its share of side-info packets in its ancillary data and
// the smallest bit rate that holds it.

#include <cstdio>

// Reads Layer III frames from `mp3` and side-info packets from `side_info`
// (both open for reading in binary mode, positioned at their starts), and
// writes the combined stream to `output` (open for writing in binary mode).
// None of the three streams is closed.
//
// Each frame gets the packets of its blocks (two, or three for 384-sample
// blocks). Combining stops quietly at the first frame that cannot be parsed
// (end of the MP3 stream, an invalid or truncated frame, bytes that are not a
// frame) and at the first frame for which no packet is left; the frames
// written so far stay, followed by the fill of the last frame's spare bytes.
// A leading ID3v2 tag and a trailing 128-byte ID3v1 tag of the MP3 stream
// are copied unchanged (before the first frame, after the final fill).
//
// Packet errors and dropped bits are reported on standard error; the
// bit-rate histogram and the average bit rate go to standard output.
// Write errors are not reported here: the caller checks ferror/fclose on
// `output`.
void combine_streams(std::FILE* mp3, std::FILE* side_info, std::FILE* output);

// Why combining stopped, and how far it came.
enum class CombineStop { Mp3Ended, InvalidFrame, SideInfoEnded };

struct CombineOutcome {
    unsigned long frames_written = 0;
    CombineStop stop = CombineStop::Mp3Ended;
};

// combine_streams, telling the caller where it stopped: a stream that stops
// at bytes that are not a Layer III frame (before the end of the file) was
// not combined in full; a last frame cut short by the end of the file counts
// as the end of the stream.
CombineOutcome combine_streams_outcome(std::FILE* mp3, std::FILE* side_info, std::FILE* output);
