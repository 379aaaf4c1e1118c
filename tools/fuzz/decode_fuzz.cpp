// The whole decoder on an arbitrary side-info stream. The first byte picks the
// low band (bit 0: stereo, bit 1: full rate at 32000 Hz instead of half rate
// at 16000 Hz) and the output coding (bits 2-3: 16-bit, u-law, 32-bit, 16-bit
// WAV); the rest is the stream. Whatever the stream holds, the run succeeds
// and writes a complete file as long as the low band gives.
// With bit 4 set, the next 40 bytes replace the low band's header after its
// magic (RIFF size, format chunk: coding, channels, rate, widths; data
// chunk id and size): the decoder either refuses the low band or succeeds
// with a complete file. The files live under /tmp with the process id in
// their names.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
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
    SampleWriter writer;
    std::FILE* file = std::fopen(name.c_str(), "wb");
    if (file == nullptr) return false;
    sample_writer_open(writer, file, WAV_S16, channels, rate, LOW_BAND_FRAMES);
    int16_t frame[2];
    for (int i = 0; i < LOW_BAND_FRAMES; ++i) {
        for (int c = 0; c < channels; ++c)
            frame[c] = int16_t(9000 * std::sin(0.05 * i * (c + 1)));
        sample_write_16(writer, frame, channels);
    }
    sample_writer_close(writer);
    return std::fclose(file) == 0;
}

struct Scratch {
    std::string low_band[4];
    std::string side_info = scratch_name("side.zt");
    std::string varied_low_band = scratch_name("varied.wav");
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
        std::remove(varied_low_band.c_str());
        std::remove(output.c_str());
    }
};

uint32_t load_le32(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
           uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}

// The data size of a RIFF WAVE file whose size fields agree with the file,
// or -1.
long complete_wav_data(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    const std::string b((std::istreambuf_iterator<char>(in)), {});
    if (b.size() < 44 || b.compare(0, 4, "RIFF") != 0 || b.compare(36, 4, "data") != 0) return -1;
    const uint32_t data = load_le32(b, 40);
    if (load_le32(b, 4) != b.size() - 8 || data + 44 + (data & 1) != b.size()) return -1;
    return long(data);
}

constexpr SampleFileType OUTPUT_TYPES[4] = {WAV_S16, WAV_ULAW, WAV_S32, WAV_S16};
constexpr size_t HEADER_PATCH_BYTES = 40; // the low band's bytes 4 to 43

// The low band `from` with bytes 4 to 43 replaced by `patch`, as `to`.
bool write_varied_low_band(const std::string& from, const std::string& to, const uint8_t* patch) {
    std::ifstream in(from, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    if (bytes.size() < 4 + HEADER_PATCH_BYTES) return false;
    bytes.replace(4, HEADER_PATCH_BYTES, reinterpret_cast<const char*>(patch), HEADER_PATCH_BYTES);
    std::FILE* file = std::fopen(to.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Scratch scratch;
    if (!scratch.ready || size < 1) return 0;
    const int low_band = data[0] & 3;
    const int coding = (data[0] >> 2) & 3;
    const bool varied = (data[0] & 0x10) != 0;
    size_t skip = 1;
    if (varied) {
        if (size < 1 + HEADER_PATCH_BYTES) return 0;
        if (!write_varied_low_band(scratch.low_band[low_band], scratch.varied_low_band, data + 1)) {
            return 0;
        }
        skip += HEADER_PATCH_BYTES;
    }
    std::FILE* stream = std::fopen(scratch.side_info.c_str(), "wb");
    if (stream == nullptr) return 0;
    const bool written = std::fwrite(data + skip, 1, size - skip, stream) == size - skip;
    if (std::fclose(stream) != 0 || !written) return 0;
    const std::string& low_band_name = varied ? scratch.varied_low_band : scratch.low_band[low_band];
    std::remove(scratch.output.c_str());
    const int result = decode_file(low_band_name.c_str(), scratch.output.c_str(),
                                   scratch.side_info.c_str(), OUTPUT_TYPES[coding]);
    if (varied) {
        // A low band the decoder takes gives a complete file; one it refuses, none.
        if (result == 0 && complete_wav_data(scratch.output) < 0) __builtin_trap();
        return 0;
    }
    // Whatever the stream holds, an opened output means success, and the
    // output holds as many frames as the first run on the same low band and
    // coding gave.
    if (result != 0) __builtin_trap();
    static long data_size[4][4] = {{-2, -2, -2, -2}, {-2, -2, -2, -2}, {-2, -2, -2, -2}, {-2, -2, -2, -2}};
    const long size_now = complete_wav_data(scratch.output);
    if (size_now <= 0) __builtin_trap();
    long& expected = data_size[low_band][coding];
    if (expected == -2) expected = size_now;
    if (size_now != expected) __builtin_trap();
    return 0;
}
