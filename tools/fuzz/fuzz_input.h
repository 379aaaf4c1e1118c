// Shared by the fuzz targets: the fuzzer's bytes as a read-only stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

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
