// What the sample-file tests share: scratch files per test, byte builders
// and readers, and reading a whole file through an opened reader.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sample_file/sample_file.h"

namespace sample_test {

using Bytes = std::vector<uint8_t>;
using Samples = std::vector<int16_t>;

// A path in a folder of its own for the running test, below `folder`: tests
// run side by side never share a file.
inline std::string temp_path(const std::string& folder, const std::string& name) {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    const auto dir = std::filesystem::path(ZELTO_BINARY_DIR) / "sample_file_tmp" / folder /
                     test->test_suite_name() / test->name();
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

inline void write_file(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void put_le16(Bytes& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
inline void put_le32(Bytes& out, uint32_t v) {
    put_le16(out, v & 0xFFFF);
    put_le16(out, v >> 16);
}
inline void put_be16(Bytes& out, uint16_t v) {
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}
inline void put_be32(Bytes& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(v >> shift));
}
inline void put_host32(Bytes& out, uint32_t v) {
    uint8_t b[4];
    std::memcpy(b, &v, 4);
    out.insert(out.end(), b, b + 4);
}
inline void put_text(Bytes& out, const char* text) {
    out.insert(out.end(), text, text + std::strlen(text));
}

inline uint32_t le16_at(const Bytes& b, size_t at) {
    return uint32_t{b[at]} | (uint32_t{b[at + 1]} << 8);
}
inline uint32_t le32_at(const Bytes& b, size_t at) {
    return uint32_t{b[at]} | (uint32_t{b[at + 1]} << 8) | (uint32_t{b[at + 2]} << 16) |
           (uint32_t{b[at + 3]} << 24);
}
inline uint32_t be32_at(const Bytes& b, size_t at) {
    return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) |
           b[at + 3];
}
inline uint32_t host32_at(const Bytes& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, &b[at], 4);
    return v;
}

// What a reader made of one file: its info (or none), the samples it gave
// and what it printed.
struct ReadResult {
    bool opened = false;
    SampleInfo info{};
    Samples samples;
    std::string messages;
};

// Calls `open` (which opens the reader it is given and returns the status)
// with the standard error captured, then reads every sample the reader gives.
template <typename Open>
ReadResult read_through(Open open) {
    ReadResult result;
    SampleReader reader;
    testing::internal::CaptureStderr();
    if (open(reader) == ZELTO_OK) {
        result.opened = true;
        result.info = reader.info;
        int16_t sample;
        while (sample_read_16(reader, &sample, 1) == 1)
            result.samples.push_back(sample);
    }
    result.messages = testing::internal::GetCapturedStderr();
    return result;
}

} // namespace sample_test
