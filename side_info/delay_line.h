// A fixed delay of `length` frames of up to `width` reals, used to line the
// full-rate low band up with the synthesized high band.
#pragma once

struct DelayLine;

// Returns a line filled with zeros, or nullptr when width or length is not
// positive or the storage (width * length reals) cannot be allocated.
DelayLine* delay_line_create(int width, int length);

// Pushes one frame of `count` values (count <= width) and replaces them with
// the frame pushed `length` pushes earlier (zeros at first).
void delay_line_push(DelayLine* line, double* values, int count);

// Frees the line; nullptr is accepted.
void delay_line_destroy(DelayLine* line);
