// The .zlx decoder's public API on arbitrary bytes: the first byte picks
// the settings (threads, the first frame searched for or not, the gap fill)
// and the size of the pieces the rest is pushed in. Every call must return
// a status; the output's frames must be whole and at the stream's format.
#include <cstddef>
#include <cstdint>

#include <zelto/zelto.h>

namespace {

struct Seen {
    zelto_zlx_decoder* decoder = nullptr;
    long long frames = 0;
};

int take(void* context, const int16_t* samples, size_t frames) {
    auto& seen = *static_cast<Seen*>(context);
    zelto_zlx_info info;
    if (zelto_zlx_decoder_get_info(seen.decoder, &info) != ZELTO_OK || !info.format_known ||
        info.channels < 1 || info.channels > 2 || info.rate_hz < 8000 || info.rate_hz > 48000 ||
        samples == nullptr)
        __builtin_trap();
    // Touch every sample handed over.
    int sum = 0;
    for (size_t i = 0; i < frames * size_t(info.channels); ++i) sum += samples[i];
    seen.frames += (long long)frames + (sum == 0x7FFFFFFF);
    return 0;
}

bool is_status(int status) {
    return status == ZELTO_OK || status == ZELTO_MP3_NO_LAYER3 || status == ZELTO_BAD_STATE;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t mode = data[0];
    ++data;
    --size;
    zelto_zlx_settings settings;
    zelto_zlx_settings_init(&settings);
    settings.threads = (mode & 1) != 0 ? 2 : 1;
    settings.search_first_frame = (mode >> 1) & 1;
    settings.gap_fill = (mode >> 2) & 1;
    const size_t piece = size_t(1) << ((mode >> 3) & 15);
    Seen seen;
    if (zelto_zlx_decoder_create(&seen.decoder, &settings, take, &seen) != ZELTO_OK) __builtin_trap();
    int status = ZELTO_OK;
    for (size_t at = 0; at < size && status == ZELTO_OK; at += piece)
        status = zelto_zlx_decoder_push(seen.decoder, data + at, size - at < piece ? size - at : piece);
    if (!is_status(status)) __builtin_trap();
    if (status == ZELTO_OK) status = zelto_zlx_decoder_finish(seen.decoder);
    if (!is_status(status)) __builtin_trap();
    zelto_zlx_info info;
    if (zelto_zlx_decoder_get_info(seen.decoder, &info) != ZELTO_OK || info.frames_written != seen.frames)
        __builtin_trap();
    zelto_zlx_decoder_destroy(seen.decoder);
    return 0;
}
