#include "wrapper/zeltolame.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "encoder/band_lowpass.h"
#include "encoder/encode_file.h"
#include "encoder/halfband.h"
#include "mp3_combiner/combine_streams.h"

namespace {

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

// The rate and length of a sample file, as its header tells them. Only a
// regular file is read ahead: the header of a pipe would be gone for the encoder.
SampleInfo header_of(const char* name) {
    SampleInfo info{};
    info.length = -1;
    struct stat status {};
    if (stat(name, &status) != 0 || !S_ISREG(status.st_mode)) return info;
    std::FILE* file = std::fopen(name, "rb");
    if (file == nullptr) return info;
    SampleReader reader;
    if (sample_reader_open(reader, file) == SAMPLE_OK) info = reader.info;
    std::fclose(file);
    return info;
}

int encode_with_zelto(const char* input_name, const char* low_band_path, const char* side_info_path,
                      int resample_to_32k, int band, int* side_info_bps, LowBandFacts* facts) {
    const int source_rate = header_of(input_name).rate;
    const EncodeResult result =
        encode_file(input_name, low_band_path, side_info_path, WAV_S16, resample_to_32k, band);
    if (result.low_band_status != SAMPLE_OK) {
        std::fprintf(stderr, "%s Exiting.\n", sample_status_text(result.low_band_status));
        std::exit(1);
    }
    const int rate = result.rate;
    *side_info_bps = result.side_info_bitrate;
    if (rate > 0) {
        // How far the encoder's filters and converters delay the low band.
        facts->frames = header_of(low_band_path).length;
        facts->lag = low_band_lag(resample_to_32k, band, source_rate);
    }
    return rate;
}

int combine_with_zelto(std::FILE* mp3, std::FILE* side_info, std::FILE* output, bool header_frame,
                       const LowBandFacts& facts) {
    CombineSettings settings;
    settings.header_frame = header_frame;
    settings.low_band_frames = facts.frames;
    settings.low_band_lag = facts.lag;
    return combine_streams(mp3, side_info, output, settings);
}

} // namespace

PipelineStages zelto_stages() {
    return PipelineStages{encode_with_zelto, combine_with_zelto};
}

int run_pipeline(WrapperSettings& settings) {
    return run_pipeline(settings, zelto_stages());
}

int zeltolame_main(const std::vector<std::string>& arguments) {
    WrapperCommand command = scan_options(arguments);
    if (!command.run) return command.exit_status;
    return run_pipeline(command.settings);
}
