#include "wrapper/zeltolame.h"

#include <algorithm>
#include <cstdint>

#include "encoder/band_lowpass.h"
#include "encoder/encode_file.h"
#include "encoder/halfband.h"
#include "mp3_combiner/combine_streams.h"

namespace {

// What the combiner's header frame needs of the low band: its length, and
// how far it lags the source (the encoder's filters and converters).
CombineSettings combine_settings;

// Low-band samples by which the 32 kHz converters delay their output, as
// measured by cross-correlation against the source resampled by sox.
constexpr int RESAMPLE_44K_LAG = 18;
constexpr int RESAMPLE_48K_LAG = 19;

int low_band_lag(int resample_to_32k, int band, int source_rate) {
    if (band >= 0) return BAND_LOWPASS_DELAY;
    // The half-band splitter lags 84 frames of the analysed rate; its output
    // keeps every second frame, from the second on.
    int lag = HALFBAND_DELAY / 2;
    if (resample_to_32k != 0 && source_rate == 44100) lag += RESAMPLE_44K_LAG;
    if (resample_to_32k != 0 && source_rate == 48000) lag += RESAMPLE_48K_LAG;
    return lag;
}

int source_rate_of(const char* name) {
    std::FILE* file = std::fopen(name, "rb");
    if (file == nullptr) return 0;
    const SampleInfo* info = sample_reader_open(file);
    const int rate = info != nullptr ? info->rate : 0;
    std::fclose(file);
    return rate;
}

std::int64_t low_band_length() {
    std::FILE* file = std::fopen(TEMP_LOW_BAND, "rb");
    if (file == nullptr) return -1;
    const SampleInfo* info = sample_reader_open(file);
    const std::int64_t length = info != nullptr ? info->length : -1;
    std::fclose(file);
    return length;
}

int encode_with_zelto(const char* input_name, int resample_to_32k, int band, int* side_info_bps) {
    const int source_rate = source_rate_of(input_name);
    int rate =
        encode_file(input_name, TEMP_LOW_BAND, TEMP_SIDE_INFO, WAV_S16, resample_to_32k, band);
    *side_info_bps = side_info_bitrate;
    if (rate > 0) {
        combine_settings.low_band_frames = low_band_length();
        combine_settings.low_band_lag = low_band_lag(resample_to_32k, band, source_rate);
    }
    return rate;
}

void combine_with_header(std::FILE* mp3, std::FILE* side_info, std::FILE* output) {
    combine_streams(mp3, side_info, output, combine_settings);
}

} // namespace

PipelineStages zelto_stages() {
    return PipelineStages{encode_with_zelto, combine_with_header};
}

int run_pipeline(WrapperSettings& settings) {
    // lame's -t: no header frame, as lame writes none.
    combine_settings.header_frame =
        std::find(settings.kept_arguments.begin(), settings.kept_arguments.end(), "-t") ==
        settings.kept_arguments.end();
    return run_pipeline(settings, zelto_stages());
}

int zeltolame_main(const std::vector<std::string>& arguments) {
    WrapperCommand command = scan_options(arguments);
    if (!command.run) return command.exit_status;
    return run_pipeline(command.settings);
}
