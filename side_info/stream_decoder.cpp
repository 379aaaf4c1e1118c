#include "side_info/stream_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "side_info/clip_to_16.h"
#include "side_info/delay_line.h"
#include "side_info/dsp_vector.h"

static_assert(INTERPOLATOR_BLOCK % STREAM_DECODER_CHUNK == 0 &&
              NOISE_BANK_BLOCK % STREAM_DECODER_CHUNK == 0);

namespace {

// The highest low-band rate taken: the byte rate of its widest output
// (32-bit stereo, 8 bytes a frame) still fits a 32-bit field.
constexpr int32_t MAX_LOW_RATE_HZ = INT32_MAX / 8;
static_assert(MAX_LOW_RATE_HZ == STREAM_DECODER_MAX_RATE_HZ);

// Levels: 12 steps per doubling of the amplitude, 188 unit gain, 0 silence.
constexpr int LEVEL_UNIT = 188;
constexpr int LEVEL_TOP = 191;

// A rejected packet, or one for another channel count, leaves nothing to
// synthesize: the block fades out what was sounding.
void clear_block(BandParams& p) {
    for (int k = 0; k < TONE_SLOTS; ++k) {
        p.tone_on[k] = 0;
        p.tone_pos[k] = 0;
    }
    for (int c = 0; c < MAX_CHANNELS; ++c) {
        for (int k = 0; k < TONE_SLOTS; ++k)
            p.tone_level[c][k] = 0;
        for (int j = 0; j < NOISE_BANDS; ++j)
            p.band_level[c][j] = 0;
    }
    p.block_mode = 0;
}

double level_amplitude(int32_t level) {
    return level <= 0 ? 0.0 : std::exp2((level - LEVEL_UNIT) / 12.0);
}

int32_t amplitude_level(double amplitude) {
    if (amplitude <= 0.0) return 0;
    const long level = std::lround(LEVEL_UNIT + 12.0 * std::log2(amplitude));
    return int32_t(std::clamp<long>(level, 1, LEVEL_TOP));
}

// Side info made for the other channel count, fitted to the low band's. A
// mono mix of two channels: each noise band at the mean power of the two
// (the bands of two channels are partly alike, partly not), each tone at the
// mean amplitude (a tone is synthesized in phase in both channels). A mono
// stream for two channels: both take its levels.
void fit_channels(const BandParams& from, int channels, BandParams& to) {
    to = from;
    to.channels = channels;
    if (channels == 2) {
        for (int k = 0; k < TONE_SLOTS; ++k)
            to.tone_level[1][k] = from.tone_level[0][k];
        for (int j = 0; j < NOISE_BANDS; ++j)
            to.band_level[1][j] = from.band_level[0][j];
        return;
    }
    for (int j = 0; j < NOISE_BANDS; ++j) {
        const double a = level_amplitude(from.band_level[0][j]);
        const double b = level_amplitude(from.band_level[1][j]);
        to.band_level[0][j] = amplitude_level(std::sqrt((a * a + b * b) / 2));
        to.band_level[1][j] = 0;
    }
    for (int k = 0; k < TONE_SLOTS; ++k) {
        const double a = level_amplitude(from.tone_level[0][k]);
        const double b = level_amplitude(from.tone_level[1][k]);
        to.tone_level[0][k] = amplitude_level((a + b) / 2);
        to.tone_level[1][k] = 0;
    }
}

// out[i] = clip_to_16(low[i] + high[i]) for i < count.
void mix_scalar(const double* low, const double* high, int16_t* out, int from, int count) {
    for (int i = from; i < count; ++i)
        out[i] = clip_to_16(low[i] + high[i]);
}

#if DSP_HAS_WIDE
// The same four at a time. The limits are chosen before the conversion, as
// the values the rounding turns into 32767 and -32768, so every conversion is
// the truncation of a value in range, as in clip_to_16.
DSP_WIDE void mix_wide(const double* low, const double* high, int16_t* out, int count) {
    const __m256d top = _mm256_set1_pd(32767.0);
    const __m256d bottom = _mm256_set1_pd(-32767.0);
    const __m256d offset = _mm256_set1_pd(40000.5);
    const __m256d top_value = _mm256_set1_pd(32767.0 + 40000.0);
    const __m256d bottom_value = _mm256_set1_pd(-32768.0 + 40000.0);
    const __m128i unoffset = _mm_set1_epi32(40000);
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m256d x = _mm256_add_pd(_mm256_loadu_pd(low + i), _mm256_loadu_pd(high + i));
        __m256d y = _mm256_add_pd(x, offset);
        y = _mm256_blendv_pd(y, bottom_value, _mm256_cmp_pd(x, bottom, _CMP_LE_OQ));
        y = _mm256_blendv_pd(y, top_value, _mm256_cmp_pd(x, top, _CMP_GE_OQ));
        const __m128i v = _mm_sub_epi32(_mm256_cvttpd_epi32(y), unoffset);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(v, v));
    }
    mix_scalar(low, high, out, i, count);
}
#endif

void mix(const double* low, const double* high, int16_t* out, int count) {
#if DSP_HAS_WIDE
    if (dsp_wide_available()) {
        mix_wide(low, high, out, count);
        return;
    }
#endif
    mix_scalar(low, high, out, 0, count);
}

// White noise in -31750 .. 31749 from the low 16 bits of the generator.
void next_noise_samples(NoiseSource& noise, int32_t* values, double* samples, int count) {
    noise_next_block(noise, values, count);
    for (int i = 0; i < count; ++i)
        samples[i] = static_cast<double>(((values[i] & 0xFFFF) - 32768) * 63500) * (1.0 / 65536.0);
}

// Reads the packet of the block that starts now and sets up its glides.
void start_block(StreamDecoder& d) {
    const StreamDecoderConfig& config = d.config;
    const int channels = config.channels;
    ++d.blocks;
    bool failed = false;
    const BandParams* use = &d.params;
    const int read = config.read_packet(config.read_context, d.params);
    if (read == STREAM_PACKET_ENDED) {
        ++d.tail_blocks;
        clear_block(d.params);
    } else if (read != STREAM_PACKET_READ) {
        failed = true;
    } else if (d.params.channels != channels) {
        if (config.fit_channels && d.params.channels >= 1) {
            fit_channels(d.params, channels, d.fitted);
            use = &d.fitted;
        } else {
            failed = true;
        }
    }
    if (failed) {
        if (config.failed_block != nullptr) config.failed_block(config.failed_context);
        ++d.failed_blocks;
        clear_block(d.params);
    }
    highband_synth_start_block(d.synth, *use);
}

// Takes in the low band of one chunk: `got` samples of stage.input, whole
// frames but perhaps for the last. Returns the number of steps. A half-rate
// step is one whole frame; a full-rate step is a whole frame and the next
// one, of which a last frame cut short (or missing) keeps the samples it
// lacks from the frame before, as one frame buffer read into again would.
int take_low_band(LowBandStage& st, int got) {
    const int channels = st.channels;
    const int16_t* in = st.input;
    const int frames = got / channels;
    if (st.half_rate) {
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c)
                st.low_in[i][c] = in[channels * i + c];
        return frames;
    }
    const int steps = (frames + 1) / 2;
    for (int i = 0; i < steps; ++i) {
        const int first = 2 * channels * i;
        for (int c = 0; c < channels; ++c) {
            const int second = first + channels + c;
            st.out[2 * i][c] = in[first + c];
            st.out[2 * i + 1][c] = in[second < got ? second : first + c];
        }
    }
    return steps;
}

// Runs the `got` samples held in stage.input (a whole chunk, or the last part).
bool run_low_chunk(LowBandStage& st, int got, LowBandSink sink, void* context) {
    const int steps = take_low_band(st, got);
    if (steps == 0) return true;
    if (st.half_rate) {
        lowband_interpolate_block(st.lowband, st.channels, st.low_in[0], st.out[0], steps);
    } else {
        for (int k = 0; k < 2 * steps; ++k)
            delay_line_push(st.delay, st.out[k], st.channels);
    }
    return sink(context, st.out, 2 * steps);
}

int chunk_samples(const LowBandStage& st) {
    return (st.half_rate ? 1 : 2) * STREAM_DECODER_CHUNK * st.channels;
}

// Synthesizes the high band of `steps` steps, mixes it with the low band
// held in d.low_out and writes the frames.
bool run_chunk(StreamDecoder& d, int steps) {
    const int channels = d.config.channels;
    if (steps == 0) return true;

    // Synthesize the run, then take it through the interpolator in one go.
    next_noise_samples(d.noise, d.noise_values, d.noise_in, steps);
    noise_bank_split_bands(d.bank, d.noise_in, d.bands[0], STREAM_DECODER_CHUNK, steps);
    for (int i = 0; i < steps;) {
        if (d.synth.block_position == 0) start_block(d);
        // A run ends at the latest where the block does.
        i += highband_synth_run(d.synth, channels, &d.bands[0][i], STREAM_DECODER_CHUNK,
                                d.high_in[i], steps - i);
    }
    highband_interpolate_block(d.highband, channels, d.high_in[0], d.high_out[0], steps);

    const int frames = 2 * steps;
    if (d.config.fill != nullptr)
        d.config.fill(d.config.fill_context, channels, d.output_rate_hz, d.low_out, d.high_out,
                      frames);
    // Both lanes of a mono frame are mixed too: the second is never written.
    mix(d.low_out[0], d.high_out[0], d.mixed[0], frames * MAX_CHANNELS);
    const int16_t* out = d.mixed[0];
    if (channels != MAX_CHANNELS) {
        for (int k = 0; k < frames; ++k)
            d.mono_output[k] = d.mixed[k][0];
        out = d.mono_output;
    }
    if (!d.config.write(d.config.write_context, out, frames * channels)) {
        d.stopped = true;
        return false;
    }
    return true;
}

bool take_low_frames(void* context, const double (*frames)[MAX_CHANNELS], int count) {
    return stream_decoder_push_low(*static_cast<StreamDecoder*>(context), frames, count);
}

} // namespace

bool stream_decoder_rate_ok(int32_t rate_hz) {
    return rate_hz > 0 && rate_hz <= MAX_LOW_RATE_HZ;
}

bool low_band_stage_init(LowBandStage& st, int channels, int32_t low_rate_hz) {
    low_band_stage_destroy(st);
    st.channels = channels;
    st.half_rate = low_rate_hz <= HALF_RATE_LIMIT_HZ;
    st.pending = 0;
    const int delay_length = lowband_interpolator_reset(st.lowband);
    st.delay = delay_line_create(MAX_CHANNELS, delay_length);
    return st.delay != nullptr;
}

void low_band_stage_destroy(LowBandStage& st) {
    delay_line_destroy(st.delay);
    st.delay = nullptr;
}

LowBandStage::~LowBandStage() {
    low_band_stage_destroy(*this);
}

bool low_band_stage_push(LowBandStage& st, const int16_t* samples, int count, LowBandSink sink,
                         void* context) {
    const int chunk = chunk_samples(st);
    while (count > 0) {
        const int take = std::min(count, chunk - st.pending);
        std::copy(samples, samples + take, st.input + st.pending);
        st.pending += take;
        samples += take;
        count -= take;
        if (st.pending == chunk) {
            st.pending = 0;
            if (!run_low_chunk(st, chunk, sink, context)) return false;
        }
    }
    return true;
}

bool low_band_stage_finish(LowBandStage& st, LowBandSink sink, void* context) {
    const int got = st.pending;
    st.pending = 0;
    return run_low_chunk(st, got, sink, context);
}

bool stream_decoder_init(StreamDecoder& d, const StreamDecoderConfig& config) {
    stream_decoder_destroy(d);
    d.config = config;
    d.half_rate = config.low_rate_hz <= HALF_RATE_LIMIT_HZ;
    d.output_rate_hz = d.half_rate ? 2 * config.low_rate_hz : config.low_rate_hz;
    d.stopped = false;
    d.blocks = d.failed_blocks = d.tail_blocks = 0;
    d.low_pending = 0;
    highband_interpolator_reset(d.highband);
    noise_bank_reset(d.bank);
    highband_synth_reset(d.synth);
    d.noise = NoiseSource{};
    d.params = BandParams{};
    d.fitted = BandParams{};
    return low_band_stage_init(d.low, config.channels, config.low_rate_hz);
}

void stream_decoder_destroy(StreamDecoder& d) {
    low_band_stage_destroy(d.low);
}

bool stream_decoder_push(StreamDecoder& d, const int16_t* samples, int count) {
    if (d.stopped) return false;
    return low_band_stage_push(d.low, samples, count, take_low_frames, &d);
}

bool stream_decoder_push_low(StreamDecoder& d, const double (*frames)[MAX_CHANNELS], int count) {
    if (d.stopped) return false;
    constexpr int CHUNK_FRAMES = 2 * STREAM_DECODER_CHUNK;
    while (count > 0) {
        const int take = std::min(count, CHUNK_FRAMES - d.low_pending);
        std::memcpy(d.low_out[d.low_pending], frames, std::size_t(take) * sizeof *frames);
        d.low_pending += take;
        frames += take;
        count -= take;
        if (d.low_pending == CHUNK_FRAMES) {
            d.low_pending = 0;
            if (!run_chunk(d, STREAM_DECODER_CHUNK)) return false;
        }
    }
    return true;
}

bool stream_decoder_finish(StreamDecoder& d) {
    if (d.stopped) return false;
    return low_band_stage_finish(d.low, take_low_frames, &d) && stream_decoder_finish_low(d);
}

bool stream_decoder_finish_low(StreamDecoder& d) {
    if (d.stopped) return false;
    const int steps = d.low_pending / 2;
    d.low_pending = 0;
    return run_chunk(d, steps);
}
