// A byte source over memory for the frame parser's read function: a null
// buffer skips, as a seek in a file would.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace parser_test {

struct MemorySource {
    const std::vector<std::uint8_t>* data;
    std::size_t position = 0;
};

inline int memory_read(void* context, std::uint8_t* buffer, int count) {
    auto& source = *static_cast<MemorySource*>(context);
    if (buffer == nullptr) {
        source.position += static_cast<std::size_t>(count);
        return count;
    }
    if (source.position >= source.data->size()) return 0;
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count),
                                                source.data->size() - source.position);
    std::copy_n(source.data->begin() + static_cast<long>(source.position), n, buffer);
    source.position += n;
    return static_cast<int>(n);
}

} // namespace parser_test
