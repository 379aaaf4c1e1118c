#include "wrapper/zeltolame.h"

#include "encoder/encode_file.h"
#include "mp3_combiner/combine_streams.h"

namespace {

int encode_with_zelto(const char* input_name, const char* low_band_path, const char* side_info_path,
                      int resample_to_32k, int band, int* side_info_bps) {
    int rate =
        encode_file(input_name, low_band_path, side_info_path, WAV_S16, resample_to_32k, band);
    *side_info_bps = side_info_bitrate;
    return rate;
}

// The combiner as the pipeline calls it. It writes no header frame of its
// own, so `header_frame` changes nothing yet, and it stops quietly wherever
// its streams end.
int combine_with_zelto(std::FILE* mp3, std::FILE* side_info, std::FILE* output, bool header_frame) {
    static_cast<void>(header_frame);
    combine_streams(mp3, side_info, output);
    return 0;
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
