// Shared by the fuzz targets: the fuzzer's bytes as a read-only stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <sys/types.h>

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

// A stream over `size` bytes at `data` that cannot seek, as a pipe: every
// fseek on it fails.
inline std::FILE* open_fuzz_pipe(const uint8_t* data, size_t size) {
    struct Cursor {
        const uint8_t* data;
        size_t left;
    };
    cookie_io_functions_t functions{};
    functions.read = [](void* cookie, char* buffer, size_t count) -> ssize_t {
        Cursor& cursor = *static_cast<Cursor*>(cookie);
        const size_t n = count < cursor.left ? count : cursor.left;
        std::memcpy(buffer, cursor.data, n);
        cursor.data += n;
        cursor.left -= n;
        return ssize_t(n);
    };
    functions.close = [](void* cookie) -> int {
        delete static_cast<Cursor*>(cookie);
        return 0;
    };
    return fopencookie(new Cursor{data, size}, "rb", functions);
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
