// The whole decoder on an arbitrary side-info stream. The first byte picks the
// low band (bit 0: stereo, bit 1: full rate at 32000 Hz instead of half rate
// at 16000 Hz); the rest is the stream. The files live under /tmp with the
// process id in their names.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "sample_file/sample_file.h"
#include "side_info/decode_file.h"

namespace {

// Four to six blocks of low band: enough for every packet kind to reach the
// synthesis, short enough for many runs per second.
constexpr int LOW_BAND_FRAMES = 1200;

std::string scratch_name(const char* what) {
    return "/tmp/zelto-decode-fuzz-" + std::to_string(getpid()) + "-" + what;
}

bool write_low_band(const std::string& name, int channels, int rate) {
    std::FILE* file = std::fopen(name.c_str(), "wb");
    if (file == nullptr) return false;
    sample_writer_open(file, WAV_S16, channels, rate, LOW_BAND_FRAMES);
    int16_t frame[2];
    for (int i = 0; i < LOW_BAND_FRAMES; ++i) {
        for (int c = 0; c < channels; ++c)
            frame[c] = int16_t(9000 * std::sin(0.05 * i * (c + 1)));
        sample_write_16(frame, channels);
    }
    sample_writer_close();
    return std::fclose(file) == 0;
}

struct Scratch {
    std::string low_band[4];
    std::string side_info = scratch_name("side.zt");
    std::string output = scratch_name("out.wav");
    bool ready = true;

    Scratch() {
        for (int k = 0; k < 4; ++k) {
            low_band[k] = scratch_name(("low" + std::to_string(k) + ".wav").c_str());
            ready = ready && write_low_band(low_band[k], (k & 1) + 1, k & 2 ? 32000 : 16000);
        }
    }
    ~Scratch() {
        for (const std::string& name : low_band) std::remove(name.c_str());
        std::remove(side_info.c_str());
        std::remove(output.c_str());
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Scratch scratch;
    if (!scratch.ready || size < 1) return 0;
    std::FILE* stream = std::fopen(scratch.side_info.c_str(), "wb");
    if (stream == nullptr) return 0;
    const bool written = std::fwrite(data + 1, 1, size - 1, stream) == size - 1;
    if (std::fclose(stream) != 0 || !written) return 0;
    // Whatever the stream holds, an opened output means success.
    const int result = decode_file(scratch.low_band[data[0] & 3].c_str(), scratch.output.c_str(),
                                   scratch.side_info.c_str(), WAV_S16);
    if (result != 0) __builtin_trap();
    return 0;
}
