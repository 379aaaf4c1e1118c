// The bundled example and what encode_file makes of it, as the reference
// the stream encoder and the public encoder are held to.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "encoder/encode_file.h"
#include "sample_file/sample_file.h"

struct SampleData {
    int rate = 0;
    int channels = 0;
    std::vector<std::int16_t> samples;
};

// Every sample of a sample file (empty on failure).
inline SampleData read_samples(const std::string& path) {
    SampleData data;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return data;
    SampleReader reader;
    if (sample_reader_open(reader, file) == ZELTO_OK) {
        data.rate = reader.info.rate;
        data.channels = reader.info.channels;
        std::int16_t buffer[4096];
        int got;
        while ((got = sample_read_16(reader, buffer, 4096)) > 0)
            data.samples.insert(data.samples.end(), buffer, buffer + got);
    }
    std::fclose(file);
    return data;
}

inline std::vector<std::uint8_t> read_file_bytes(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return bytes;
    int c;
    while ((c = std::fgetc(file)) != EOF)
        bytes.push_back(static_cast<std::uint8_t>(c));
    std::fclose(file);
    return bytes;
}

inline std::string example_path() {
    return std::string(ZELTO_TEST_DATA_DIR) + "/../../examples/example.wav";
}

// One encoder mode as zeltocodec -e names it.
struct EncodeMode {
    const char* name;
    int band;     // negative: half rate
    int resample; // -r
};
inline constexpr EncodeMode EXAMPLE_MODES[] = {
    {"half_rate", -1, 0}, {"band_1", 1, 0}, {"to_32k", -1, 1}};

// What encode_file writes for the example: the low band's samples and the
// side-info stream.
struct EncodedExample {
    int rate = -1;
    std::vector<std::int16_t> low_band;
    std::vector<std::uint8_t> side_info;
};

inline EncodedExample encode_example_file(const EncodeMode& mode, const std::string& stem) {
    const std::string low = std::string(ZELTO_BINARY_DIR) + "/" + stem + "_low.wav";
    const std::string side = std::string(ZELTO_BINARY_DIR) + "/" + stem + "_side.zt";
    testing::internal::CaptureStderr(); // the driver's messages
    const EncodeResult result = encode_file(example_path().c_str(), low.c_str(), side.c_str(),
                                            WAV_S16, mode.resample, mode.band);
    testing::internal::GetCapturedStderr();
    EncodedExample encoded;
    encoded.rate = result.rate;
    encoded.low_band = read_samples(low).samples;
    encoded.side_info = read_file_bytes(side);
    std::remove(low.c_str());
    std::remove(side.c_str());
    return encoded;
}
