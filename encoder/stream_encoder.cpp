#include "encoder/stream_encoder.h"

#include <algorithm>
#include <cstring>

#include "encoder/simd_lanes.h"
#include "side_info/bit_writer.h"
#include "side_info/clip_to_16.h"
#include "side_info/side_info_writer.h"

namespace {

constexpr int HALF_RATE_INPUT_DELAY = 2220; // analysed frames: 1110 low-band frames
constexpr int FULL_RATE_INPUT_DELAY = 1110;
constexpr int CONFIGURATION_PERIOD = 66; // blocks from one configuration packet to the next
constexpr int CHUNK_FRAMES = STREAM_ENCODER_CHUNK_FRAMES;

// 16-bit samples to doubles, four at a time.
DSP_INLINE void widen_run_lanes(const int16_t* samples, int count, double* values) {
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const FourInts wide = {samples[i], samples[i + 1], samples[i + 2], samples[i + 3]};
        store_four(&values[i], __builtin_convertvector(wide, FourLanes));
    }
    for (; i < count; ++i)
        values[i] = samples[i];
}
DSP_DISPATCH(widen_run, (const int16_t* samples, int count, double* values),
             (samples, count, values))

// clip_to_16 of `count` values, four at a time: a value clamped to the
// limits gives clip_to_16's result everywhere but at the lower limit, which
// clip_to_16 sends to -32768.
DSP_INLINE void clip_run_lanes(const double* values, int count, int16_t* samples) {
    const FourLanes lower = {-32767.0, -32767.0, -32767.0, -32767.0};
    const FourLanes upper = {32767.0, 32767.0, 32767.0, 32767.0};
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        FourLanes x;
        load_four(x, &values[i]);
        const FourLanes clamped = x < lower ? lower : (x > upper ? upper : x);
        const FourInts rounded = __builtin_convertvector(clamped + 40000.5, FourInts) - 40000;
        const FourInts at_lower = __builtin_convertvector(x <= lower, FourInts);
        const FourInts sample = at_lower != 0 ? FourInts{-32768, -32768, -32768, -32768} : rounded;
        const FourShorts narrow = __builtin_convertvector(sample, FourShorts);
        std::memcpy(&samples[i], &narrow, sizeof narrow);
    }
    for (; i < count; ++i)
        samples[i] = clip_to_16(values[i]);
}
DSP_DISPATCH(clip_run, (const double* values, int count, int16_t* samples),
             (values, count, samples))

// Converts `source_frames` frames of `source` to the analysed rate in
// e.frames; returns how many frames that gave.
int convert_chunk(StreamEncoder& e, const std::int16_t* source, int source_frames) {
    const int channels = e.config.channels;
    widen_run(source, source_frames * channels, e.frames);
    const Converter converter = e.settings.converter;
    if (converter == Converter::None) return source_frames;
    // The converted frames replace the source frames in place.
    if (converter == Converter::From44k)
        return resample_44k_run(e.from_44k, channels, e.frames, source_frames, e.frames);
    return resample_48k_run(e.from_48k, channels, e.frames, source_frames, e.frames);
}

// Puts `count` frames through the input delay. `at` is the analysis-buffer
// index of the first of them (negative before the part of the block that
// the analysis reads); the delayed frames from index 0 on go to the buffer.
void collect_delayed(StreamEncoder& e, const double* frames, int count, int at) {
    const int channels = e.config.channels;
    const int skipped = std::clamp(-at, 0, count);
    delay_ring_store_run(e.input_delay, channels, frames, skipped);
    if (skipped == count) return;
    double* delayed[MAX_CHANNELS] = {};
    for (int c = 0; c < channels; ++c)
        delayed[c] = &e.analysis_buffer[c][at + skipped];
    delay_ring_exchange_run(e.input_delay, channels, &frames[skipped * channels], count - skipped,
                            delayed);
}

// Analyses the block just completed and hands out its packet.
zelto_status end_block(StreamEncoder& e) {
    analyse_block(e.analysis, e.analysis_buffer, e.subblock_energy, e.settings.block_length,
                  e.half_rate, e.first_band, e.params);
    PacketBitWriter packet;
    const int length = pack_side_info(e.params, e.configuration_counter == 0 ? 1 : 0, packet);
    e.configuration_counter =
        e.configuration_counter + 1 == CONFIGURATION_PERIOD ? 0 : e.configuration_counter + 1;
    ++e.blocks;
    // The encoder codes with quantization 0, which no packet refuses.
    if (length < 0) return ZELTO_BAD_STATE;
    e.side_info_bytes += length;
    if (e.config.side_info != nullptr &&
        e.config.side_info(e.config.user, packet.bytes.data(), length) != 0)
        return ZELTO_OUTPUT_REFUSED;
    return ZELTO_OK;
}

// Converts, filters and analyses a chunk of `source_frames` frames of
// `source`, and hands out its packets and its low band.
zelto_status run_chunk(StreamEncoder& e, const std::int16_t* source, int source_frames) {
    const int channels = e.config.channels;
    const bool half_rate = e.half_rate;
    const int count = convert_chunk(e, source, source_frames);
    // A frame's low band and energy are needed only ENERGY_DELAY filter
    // calls later by the block analysis, so the chunk is filtered first.
    int low_band_frames = count;
    if (half_rate) {
        low_band_frames = halfband_run(e.halfband, channels, e.frames, count,
                                       e.phase_count % 2 != 0, e.low_band, e.low_band_energy);
    } else {
        band_lowpass_run(e.lowpass, channels, e.frames, e.low_band, e.low_band_energy, count);
    }
    clip_run(e.low_band, low_band_frames * channels, e.low_band_samples);

    const int block_length = e.settings.block_length;
    const int quarter_length = block_length / 4;
    const int collect_from = block_length - ANALYSIS_LENGTH; // first position the analysis reads

    // The chunk in runs that end at the end of the chunk or of a quarter.
    // The energy of the current quarter is summed in a local and stored
    // whenever the quarter ends (the same additions in the same order).
    int filtered = 0; // low-band frames of the chunk taken so far
    double quarter_energy = e.subblock_energy[1 + e.quarter];
    for (int i = 0; i < count;) {
        const int run = std::min(count - i, quarter_length - e.quarter_frames);
        collect_delayed(e, &e.frames[i * channels], run, e.position - collect_from);

        // In half-rate mode only the frames that make the phase even are filtered.
        int run_filtered = run;
        if (half_rate) run_filtered = e.phase_count % 2 != 0 ? (run + 1) / 2 : run / 2;
        e.phase_count += static_cast<unsigned>(run);
        for (int k = 0; k < run_filtered; ++k) {
            quarter_energy += e.energy_delay[e.energy_index];
            e.energy_delay[e.energy_index] = e.low_band_energy[filtered + k];
            e.energy_index =
                e.energy_index + 1 == StreamEncoder::ENERGY_DELAY ? 0 : e.energy_index + 1;
        }
        filtered += run_filtered;

        i += run;
        e.position += run;
        e.quarter_frames += run;
        if (e.quarter_frames < quarter_length) continue;
        e.subblock_energy[1 + e.quarter] = quarter_energy;
        e.quarter_frames = 0;
        if (e.position < block_length) {
            ++e.quarter;
            quarter_energy = e.subblock_energy[1 + e.quarter];
            continue;
        }
        e.position = 0;
        e.quarter = 0;
        const zelto_status ended = end_block(e);
        if (ended != ZELTO_OK) return ended;
        quarter_energy = e.subblock_energy[1 + e.quarter];
    }
    e.subblock_energy[1 + e.quarter] = quarter_energy;
    e.low_band_frames += low_band_frames;
    if (low_band_frames > 0 && e.config.low_band != nullptr &&
        e.config.low_band(e.config.user, e.low_band_samples, low_band_frames) != 0) {
        return ZELTO_OUTPUT_REFUSED;
    }
    return ZELTO_OK;
}

// A chunk's result, with the stream stopped on anything but ZELTO_OK.
zelto_status run_chunk_or_stop(StreamEncoder& e, const std::int16_t* source, int source_frames) {
    const zelto_status status = run_chunk(e, source, source_frames);
    if (status != ZELTO_OK) e.phase = StreamEncoderPhase::Stopped;
    return status;
}

} // namespace

zelto_status stream_encoder_init(StreamEncoder& e, const StreamEncoderConfig& config) {
    e.phase = StreamEncoderPhase::Unset;
    if (config.band > STREAM_ENCODER_MAX_BAND) return ZELTO_BAD_ARGUMENT;
    EncoderSettings settings{};
    if (!choose_encoder_settings(config.source_rate, config.resample_to_32k, settings))
        return ZELTO_UNSUPPORTED_FORMAT;
    if (config.channels < 1 || config.channels > MAX_CHANNELS) return ZELTO_UNSUPPORTED_FORMAT;

    e.config = config;
    e.settings = settings;
    e.half_rate = config.band < 0;
    e.first_band = e.half_rate ? 0 : config.band;
    e.low_band_rate = e.half_rate ? settings.base_rate : 2 * settings.base_rate;
    e.low_band_lag = stream_encoder_low_band_lag(e.half_rate, settings.converter);
    e.blocks = 0;
    e.side_info_bytes = 0;
    e.low_band_frames = 0;

    block_analysis_init(e.analysis);
    halfband_init(e.halfband);
    band_lowpass_init(e.lowpass, e.first_band);
    resample_44k_init(e.from_44k);
    resample_48k_init(e.from_48k);
    delay_ring_init(e.input_delay, e.half_rate ? HALF_RATE_INPUT_DELAY : FULL_RATE_INPUT_DELAY);
    for (double& x : e.energy_delay)
        x = 0.0;
    for (double& x : e.subblock_energy)
        x = 1.0;
    for (auto& buffer : e.analysis_buffer)
        for (double& x : buffer)
            x = 0.0;

    e.params = BandParams{};
    e.params.block_mode = settings.block_mode;
    e.params.band_count = settings.band_count;
    e.params.channels = config.channels;
    e.params.reserved = 0;
    e.params.quantization = 0;

    e.position = 0;
    e.quarter = 0;
    e.quarter_frames = 0;
    e.energy_index = 0;
    e.configuration_counter = 0;
    e.phase_count = 0;
    e.pending_frames = 0;
    e.phase = StreamEncoderPhase::Open;
    return ZELTO_OK;
}

zelto_status stream_encoder_push(StreamEncoder& e, const std::int16_t* interleaved, int frames) {
    if (e.phase != StreamEncoderPhase::Open) return ZELTO_BAD_STATE;
    if (frames < 0 || (interleaved == nullptr && frames > 0)) return ZELTO_BAD_ARGUMENT;
    const int channels = e.config.channels;
    while (frames > 0) {
        // Whole chunks with nothing gathered before them are read in place.
        if (e.pending_frames == 0 && frames >= CHUNK_FRAMES) {
            const zelto_status status = run_chunk_or_stop(e, interleaved, CHUNK_FRAMES);
            if (status != ZELTO_OK) return status;
            interleaved += CHUNK_FRAMES * channels;
            frames -= CHUNK_FRAMES;
            continue;
        }
        const int take = std::min(frames, CHUNK_FRAMES - e.pending_frames);
        std::memcpy(&e.source_samples[e.pending_frames * channels], interleaved,
                    sizeof(std::int16_t) * static_cast<std::size_t>(take * channels));
        e.pending_frames += take;
        interleaved += take * channels;
        frames -= take;
        if (e.pending_frames < CHUNK_FRAMES) break;
        e.pending_frames = 0;
        const zelto_status status = run_chunk_or_stop(e, e.source_samples, CHUNK_FRAMES);
        if (status != ZELTO_OK) return status;
    }
    return ZELTO_OK;
}

zelto_status stream_encoder_finish(StreamEncoder& e) {
    if (e.phase != StreamEncoderPhase::Open) return ZELTO_BAD_STATE;
    // Always a last chunk, an empty one too: the encode of a file has always
    // ended with the read that came up short.
    const int last_frames = e.pending_frames;
    e.pending_frames = 0;
    const zelto_status status = run_chunk_or_stop(e, e.source_samples, last_frames);
    if (status != ZELTO_OK) return status;
    e.phase = StreamEncoderPhase::Finished;
    return ZELTO_OK;
}

// The converters' lags are measured for the half-rate low band, the one made
// of a converted source at the bit rates that convert.
int stream_encoder_low_band_lag(bool half_rate, Converter converter) {
    if (!half_rate) return BAND_LOWPASS_DELAY;
    // The half-band splitter lags 84 analysed frames; its output keeps every second one.
    int lag = HALFBAND_DELAY / 2;
    if (converter == Converter::From44k) lag += RESAMPLE_44K_LOW_BAND_LAG;
    if (converter == Converter::From48k) lag += RESAMPLE_48K_LOW_BAND_LAG;
    return lag;
}

double stream_encoder_coded_seconds(const StreamEncoder& e) {
    if (e.settings.base_rate <= 0) return 0.0;
    // The analysed signal runs at twice the base rate.
    return static_cast<double>(e.settings.block_length) * static_cast<double>(e.blocks) /
           (2.0 * static_cast<double>(e.settings.base_rate));
}
