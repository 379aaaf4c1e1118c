// zeltolame itself: the pipeline wired to the Zelto encoder and the MP3
// combiner.
#pragma once

#include <string>
#include <vector>

#include "wrapper/wrapper_pipeline.h"

// The real stages: encode_file (low band as 16-bit RIFF WAVE) and
// combine_streams.
PipelineStages zelto_stages();

// run_pipeline with the real stages.
int run_pipeline(WrapperSettings& settings);

// The whole program, given the arguments after its name; returns the exit
// status.
int zeltolame_main(const std::vector<std::string>& arguments);
