#pragma once
// Where the combiner's messages go. The combiner never prints: what it has
// to say while it runs (a refused side-info packet, bits dropped from a frame
// too big for any bit rate) goes to the caller's SampleMessages, the sink the
// sample-file library speaks through too.

#include <cstdio>

#include "sample_file/sample_file.h"

// Formats a message as printf does (whole lines, their newline included) and
// hands it to `messages`. Unlike the sample-file library's default, a null
// sink or one without `say` hears nothing: a caller who wants the messages
// sets a sink, e.g. stream_messages(stderr).
void combine_say(const SampleMessages* messages, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// A sink that writes every message unchanged to `stream`.
SampleMessages stream_messages(std::FILE* stream);
