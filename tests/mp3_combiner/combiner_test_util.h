#pragma once
// Helpers shared by the combiner tests: in-memory files through tmpfile().

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "sample_file/sample_file.h"

namespace combiner_test {

using Bytes = std::vector<std::uint8_t>;

// A temporary file holding `bytes`, positioned at its start.
inline std::FILE* file_with(const Bytes& bytes) {
    std::FILE* file = std::tmpfile();
    if (file == nullptr) return nullptr;
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::rewind(file);
    return file;
}

// Everything in `file` from its start; leaves the position at the end.
inline Bytes contents_of(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    Bytes bytes;
    int c;
    while ((c = std::fgetc(file)) != EOF)
        bytes.push_back(static_cast<std::uint8_t>(c));
    return bytes;
}

inline long position_of(std::FILE* file) {
    return std::ftell(file);
}

// A message sink that keeps what it is told, in order.
struct HeardMessages {
    std::string text;
    SampleMessages sink() {
        return {[](void* context, const char* said) {
                    static_cast<HeardMessages*>(context)->text += said;
                },
                this};
    }
};

} // namespace combiner_test
