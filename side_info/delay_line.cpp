/*
 * Keeps frames in a flat ring whose one position is both read and write point, so a push swaps the
 * new frame with the oldest.
 */
#include "side_info/delay_line.h"

#include <cassert>
#include <limits>
#include <new>
#include <utility>

struct DelayLine {
    double* storage; // width * length reals
    int width;
    int size;     // width * length
    int position; // advances by width per push, wraps to 0 at size
};

DelayLine* delay_line_create(int width, int length) {
    // Dividing keeps the test itself from overflowing; past it, width * length fits an int.
    if (width <= 0 || length <= 0 || width > std::numeric_limits<int>::max() / length) {
        return nullptr;
    }
    auto* line = new (std::nothrow) DelayLine;
    if (line == nullptr) return nullptr;
    line->storage = new (std::nothrow) double[static_cast<std::size_t>(width) * length]();
    if (line->storage == nullptr) {
        delete line;
        return nullptr;
    }
    line->width = width;
    line->size = width * length;
    line->position = 0;
    return line;
}

void delay_line_push(DelayLine* line, double* values, int count) {
    assert(line != nullptr && count >= 0 && count <= line->width);
    double* slot = line->storage + line->position;
    for (int c = 0; c < count; ++c)
        std::swap(slot[c], values[c]);
    // Steps by width even when count is smaller, so frames stay aligned: width 2, length 3 gives
    // positions 0, 2, 4, 0.
    line->position += line->width;
    if (line->position >= line->size) line->position = 0;
}

void delay_line_destroy(DelayLine* line) {
    if (line == nullptr) return;
    delete[] line->storage;
    delete line;
}
