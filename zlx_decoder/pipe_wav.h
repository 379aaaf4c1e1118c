// A RIFF WAVE file written to a pipe, as ffmpeg writes one: its RIFF and
// data sizes say "unknown" (0xFFFFFFFF), since no size can be filled in
// after the samples have gone. sox, ffmpeg and the sample-file reader take
// such a file to the end of the stream.
#pragma once

#include <cstdio>

// A write-only stream over `fd` for the sample-file writer: the first RIFF
// and data size fields that pass through are set to 0xFFFFFFFF, and the
// writer's rewrites of them at the end (behind the bytes gone) are dropped.
// Closing the stream closes `fd`. nullptr when it cannot be made.
std::FILE* open_pipe_wav_stream(int fd);
