#include "wrapper/zeltolame.h"

#include "encoder/encode_file.h"
#include "mp3_combiner/combine_streams.h"

namespace {

int encode_with_zelto(const char* input_name, int resample_to_32k, int band, int* side_info_bps) {
    int rate =
        encode_file(input_name, TEMP_LOW_BAND, TEMP_SIDE_INFO, WAV_S16, resample_to_32k, band);
    *side_info_bps = side_info_bitrate;
    return rate;
}

} // namespace

PipelineStages zelto_stages() {
    return PipelineStages{encode_with_zelto, combine_streams};
}

int run_pipeline(WrapperSettings& settings) {
    return run_pipeline(settings, zelto_stages());
}

int zeltolame_main(const std::vector<std::string>& arguments) {
    WrapperCommand command = scan_options(arguments);
    if (!command.run) return command.exit_status;
    return run_pipeline(command.settings);
}
