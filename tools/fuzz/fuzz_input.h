// Shared by the fuzz targets: the fuzzer's bytes as a read-only stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

// A stream over `size` bytes at `data` (fmemopen refuses an empty buffer,
// so an empty input reads from a one-byte buffer positioned at its end).
inline std::FILE* open_fuzz_input(const uint8_t* data, size_t size) {
    static uint8_t empty = 0;
    if (size == 0) {
        std::FILE* f = fmemopen(&empty, 1, "rb");
        if (f != nullptr) std::fseek(f, 0, SEEK_END);
        return f;
    }
    return fmemopen(const_cast<uint8_t*>(data), size, "rb");
}

// A memory buffer as a byte source of the MP3 parser (a null buffer skips).
struct MemorySource {
    const uint8_t* data;
    size_t size;
    size_t position;
};

inline int read_memory(void* context, uint8_t* buffer, int count) {
    MemorySource& source = *static_cast<MemorySource*>(context);
    const size_t left = source.size - source.position;
    const size_t n = size_t(count) < left ? size_t(count) : left;
    if (buffer != nullptr) std::memcpy(buffer, source.data + source.position, n);
    source.position += n;
    return int(n);
}
