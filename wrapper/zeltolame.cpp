/*
 * Plugs the in-process encoder and the MP3 combiner into the pipeline's two function pointers and
 * starts a run with them. The argument scan either settles the exit status at once or yields the
 * settings for run_pipeline. The encode adapter turns the encoder's result into a rate, a bit rate
 * and the LowBandFacts that the combine adapter later copies into the combiner's settings.
 */
#include "wrapper/zeltolame.h"

#include <cstdio>

#include "encoder/encode_file.h"
#include "mp3_combiner/bitrate_histogram.h"
#include "mp3_combiner/combine_messages.h"
#include "mp3_combiner/combine_streams.h"

namespace {

int encode_with_zelto(const char* input_name, const char* low_band_path, const char* side_info_path,
                      int resample_to_32k, int band, int* side_info_bps, LowBandFacts* facts) {
    const EncodeResult result =
        encode_file(input_name, low_band_path, side_info_path, WAV_S16, resample_to_32k, band);
    // The message is printed here because a negative return tells the pipeline that one has
    // already been given.
    if (result.low_band_status != ZELTO_OK) {
        std::fprintf(stderr, "%s Exiting.\n", zelto_strerror(result.low_band_status));
        return -1;
    }
    const int rate = result.rate;
    *side_info_bps = result.side_info_bitrate;
    // With a rate of zero or less the facts stay as the caller set them, by default -1 frames for
    // an unknown length.
    if (rate > 0) {
        facts->frames = result.low_band_frames;
        facts->lag = result.low_band_lag;
    }
    return rate;
}

// The combiner's packet errors and warnings go to standard error as they
// happen, its statistics to `statistics`, then why it failed, if it did.
zelto_status combine_with_zelto(std::FILE* mp3, std::FILE* side_info, std::FILE* output,
                                std::FILE* statistics, bool header_frame,
                                const LowBandFacts& facts) {
    CombineSettings settings;
    settings.header_frame = header_frame;
    settings.low_band_frames = facts.frames;
    settings.low_band_lag = facts.lag;
    settings.messages = stream_messages(stderr);
    CombineOutcome outcome;
    const zelto_status status = combine_streams(mp3, side_info, output, settings, outcome);
    // Printed before the status is looked at, so a failed combination also reports the frames it
    // had written.
    print_bitrate_statistics(statistics, outcome.histogram, outcome.version,
                             outcome.frames_written);
    if (status == ZELTO_MP3_NO_LAYER3) {
        std::fprintf(stderr, "%s\n", zelto_strerror(status));
    } else if (status == ZELTO_MP3_INVALID_FRAME) {
        std::fprintf(stderr,
                     "The MP3 stream holds bytes that are not a Layer III frame after frame %lu\n",
                     outcome.frames_written);
    }
    return status;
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
