#include "side_info/decode_file.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "side_info/band_params.h"
#include "side_info/clip_to_16.h"
#include "side_info/delay_line.h"
#include "side_info/dsp_vector.h"
#include "side_info/highband_synth.h"
#include "side_info/interpolator.h"
#include "side_info/noise_bank.h"
#include "side_info/noise_source.h"
#include "side_info/side_info_reader.h"
#include "zlx_decoder/gap_fill.h"

namespace {

// Low-band files at this rate or below are half-rate: the output runs at twice it.
constexpr int32_t HALF_RATE_LIMIT = 24000;

// Steps synthesized before the low and high paths are interpolated: a
// multiple of the filters' widest groups, and a divisor of their blocks, so
// that every run but the last goes in whole groups.
constexpr int DECODER_CHUNK = 64;
static_assert(INTERPOLATOR_BLOCK % DECODER_CHUNK == 0 && NOISE_BANK_BLOCK % DECODER_CHUNK == 0);

// Everything one decode keeps between frames. The stream reader adds each
// change packet to `params`, including what a failed block cleared.
struct DecoderState {
    InterpolatorState lowband;
    InterpolatorState highband;
    NoiseBankState bank;
    NoiseSource noise;
    HighbandSynth synth;
    BandParams params;

    // One chunk: the low-band input per step (half rate), the synthesized high
    // band per step, and both paths' output frames, two per step.
    double low_in[DECODER_CHUNK][MAX_CHANNELS];
    double high_in[DECODER_CHUNK][MAX_CHANNELS];
    double low_out[2 * DECODER_CHUNK][MAX_CHANNELS];
    double high_out[2 * DECODER_CHUNK][MAX_CHANNELS];
    int32_t noise_values[DECODER_CHUNK];
    double noise_in[DECODER_CHUNK];
    double bands[NOISE_BANK_BANDS][DECODER_CHUNK]; // band j of step i at [j][i]
    int16_t mixed[2 * DECODER_CHUNK][MAX_CHANNELS];
    // The low band of one chunk as the file holds it (interleaved by the
    // channel count), and a mono chunk's output without the second lanes.
    int16_t input[2 * DECODER_CHUNK * MAX_CHANNELS];
    int16_t mono_output[2 * DECODER_CHUNK];
    GapFillState gap_fill;
    bool gap_fill_on = false;
    int output_rate = 0;
};

struct DecoderFiles {
    std::FILE* input = nullptr;
    std::FILE* side_info = nullptr;
    std::FILE* output = nullptr;
    bool writer_open = false;
    bool write_failed = false;
};

const char* coding_name(int32_t bits) {
    return bits < 0 ? " u-law" : "linear";
}

// True when `name` is an existing regular file that is the very file `open`
// reads from: opening it for writing would truncate the input.
bool is_same_file(std::FILE* open, const char* name) {
    struct stat target;
    struct stat source;
    if (stat(name, &target) != 0 || !S_ISREG(target.st_mode)) return false;
    if (fstat(fileno(open), &source) != 0) return false;
    return source.st_dev == target.st_dev && source.st_ino == target.st_ino;
}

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

// out[i] = clip_to_16(low[i] + high[i]) for i < count.
void mix_narrow(const double* low, const double* high, int16_t* out, int from, int count) {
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
    mix_narrow(low, high, out, i, count);
}
#endif

void mix(const double* low, const double* high, int16_t* out, int count) {
#if DSP_HAS_WIDE
    if (dsp_wide_available()) {
        mix_wide(low, high, out, count);
        return;
    }
#endif
    mix_narrow(low, high, out, 0, count);
}

// White noise in -31750 .. 31749 from the low 16 bits of the generator.
void next_noise_samples(NoiseSource& noise, int32_t* values, double* samples, int count) {
    noise_next_block(noise, values, count);
    for (int i = 0; i < count; ++i)
        samples[i] = static_cast<double>(((values[i] & 0xFFFF) - 32768) * 63500) * (1.0 / 65536.0);
}

// Opens the three files and the sample reader and writer. Returns false after
// a message; whatever was opened is left in `files` for the clean-up.
bool open_files(DecoderFiles& files, const char* iName, const char* oName, const char* ztName,
                SampleFileType output_type, int32_t& channels, int32_t& output_rate,
                bool& half_rate) {
    files.input = std::fopen(iName, "rb");
    if (files.input == nullptr) {
        std::fprintf(stderr, "Couldn't open \"%s\" for reading\n", iName);
        return false;
    }
    const SampleInfo* in_info = sample_reader_open(files.input);
    if (in_info == nullptr) {
        std::fputs("Couldn't read sample header\n", stderr);
        return false;
    }
    const int32_t rate = in_info->rate;
    const int32_t bits = in_info->bits;
    channels = in_info->channels;
    half_rate = rate <= HALF_RATE_LIMIT;
    output_rate = half_rate ? 2 * rate : rate;
    // A RIFF WAVE file whose chunks end before its format chunk is accepted
    // with no channels: nothing could be written from it.
    if (channels < 1) {
        std::fputs("Couldn't read sample header.\n", stderr);
        return false;
    }
    if (channels > MAX_CHANNELS) {
        std::fputs("must not have more than 2 channels ", stderr);
        return false;
    }

    if (ztName != nullptr) {
        files.side_info = std::fopen(ztName, "rb");
        if (files.side_info == nullptr) {
            std::fprintf(stderr, "Couldn't open \"%s\" for reading\n", ztName);
            return false;
        }
    } else {
        files.side_info = stdin;
    }

    const char* clash = nullptr;
    if (is_same_file(files.input, oName))
        clash = iName;
    else if (is_same_file(files.side_info, oName))
        clash = ztName != nullptr ? ztName : "standard input";
    if (clash != nullptr) {
        std::fprintf(stderr, "Output file \"%s\" is the same file as \"%s\"\n", oName, clash);
        return false;
    }

    files.output = std::fopen(oName, "wb");
    if (files.output == nullptr) {
        std::fprintf(stderr, "Couldn't open \"%s\" for writing\n", oName);
        return false;
    }
    const SampleInfo* out_info =
        sample_writer_open(files.output, output_type, channels, output_rate, -1);
    if (out_info == nullptr) {
        std::fprintf(stderr, "Couldn't open \"%s\" for writing\n", oName);
        return false;
    }
    files.writer_open = true;

    std::fprintf(stderr, " Input file is %d %s bits @ %d Hz\n", std::abs(bits), coding_name(bits),
                 rate);
    std::fprintf(stderr, "Output file is %d %s bits @ %d Hz\n", std::abs(out_info->bits),
                 coding_name(out_info->bits), out_info->rate);
    std::fprintf(stderr, "%d audio channel%s\n", channels, channels == 1 ? "" : "s");
    return true;
}

// Takes in the low band of one chunk: `got` samples of the file, whole frames
// but perhaps for the last. Returns the number of steps. A half-rate step is
// one whole frame; a full-rate step is a whole frame and the next one, of
// which a last frame cut short (or missing) keeps the samples it lacks from
// the frame before, as one frame buffer read into again would.
int take_low_band(DecoderState& st, int channels, bool half_rate, int got) {
    const int16_t* in = st.input;
    const int frames = got / channels;
    if (half_rate) {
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
            st.low_out[2 * i][c] = in[first + c];
            st.low_out[2 * i + 1][c] = in[second < got ? second : first + c];
        }
    }
    return steps;
}

void run_frames(DecoderState& st, DecoderFiles& files, DelayLine* delay, int channels,
                bool half_rate) {
    auto& low_in = st.low_in;
    auto& high_in = st.high_in;
    auto& low_out = st.low_out;
    auto& high_out = st.high_out;
    // Each run of steps is read in one go: its frames, or pairs of frames at full rate.
    const int wanted = (half_rate ? 1 : 2) * DECODER_CHUNK * channels;

    for (;;) {
        // A read that comes back short ends the data: its whole frames are the last.
        const int got = sample_read_16(st.input, wanted);
        const int steps = take_low_band(st, channels, half_rate, got);
        if (steps == 0) return;

        // Synthesize the run, then take both paths through their
        // interpolators (or the delay line) in one go.
        next_noise_samples(st.noise, st.noise_values, st.noise_in, steps);
        noise_bank_split_bands(st.bank, st.noise_in, st.bands[0], DECODER_CHUNK, steps);
        for (int i = 0; i < steps;) {
            if (st.synth.block_position == 0) {
                if (read_side_info(files.side_info, st.params) != 0 ||
                    st.params.channels != channels) {
                    std::fputs("Cannot read auxilliary data\n", stderr);
                    clear_block(st.params);
                }
                highband_synth_start_block(st.synth, st.params);
            }
            // A run ends at the latest where the block does.
            i += highband_synth_run(st.synth, channels, &st.bands[0][i], DECODER_CHUNK, high_in[i],
                                    steps - i);
        }

        if (half_rate) {
            lowband_interpolate_block(st.lowband, channels, low_in[0], low_out[0], steps);
        } else {
            for (int k = 0; k < 2 * steps; ++k)
                delay_line_push(delay, low_out[k], channels);
        }
        highband_interpolate_block(st.highband, channels, high_in[0], high_out[0], steps);
        if (st.gap_fill_on)
            gap_fill_run(st.gap_fill, channels, st.output_rate, low_out, high_out, 2 * steps);

        // Both lanes of a mono frame are mixed too: the second is never written.
        const int frames = 2 * steps;
        mix(low_out[0], high_out[0], st.mixed[0], frames * MAX_CHANNELS);
        const int16_t* out = st.mixed[0];
        if (channels != MAX_CHANNELS) {
            for (int k = 0; k < frames; ++k)
                st.mono_output[k] = st.mixed[k][0];
            out = st.mono_output;
        }
        if (sample_write_16(out, frames * channels) == 0) {
            files.write_failed = true;
            return;
        }
        if (got < wanted) return;
    }
}

// Closes what is open. Returns false when the output turned out broken.
bool close_files(DecoderFiles& files) {
    bool output_ok = true;
    if (files.output != nullptr) {
        if (files.writer_open) output_ok = sample_writer_finish(files.write_failed);
        if (std::fclose(files.output) != 0) output_ok = false;
    }
    if (files.input != nullptr) std::fclose(files.input);
    if (files.side_info != nullptr) std::fclose(files.side_info);
    return output_ok;
}

} // namespace

int decode_file(const char* iName, const char* oName, const char* ztName,
                SampleFileType output_type) {
    std::fputs("Decode\n", stderr);

    // About 50 kB of filter state and buffers: on the heap, so a decode needs no large stack.
    auto* st = new (std::nothrow) DecoderState{};
    DelayLine* delay = nullptr;
    if (st != nullptr) {
        const int delay_length = lowband_interpolator_reset(st->lowband);
        delay = delay_line_create(MAX_CHANNELS, delay_length);
    }
    if (delay == nullptr) {
        std::fputs("Out of memory!\n", stderr);
        delete st;
        return 1;
    }
    highband_interpolator_reset(st->highband);
    noise_bank_reset(st->bank);
    highband_synth_reset(st->synth);

    DecoderFiles files;
    int32_t channels = 0;
    int32_t output_rate = 0;
    bool half_rate = false;
    const bool opened =
        open_files(files, iName, oName, ztName, output_type, channels, output_rate, half_rate);
    if (opened) {
        st->output_rate = output_rate;
        st->gap_fill_on = std::getenv("ZELTO_GAP_FILL") != nullptr;
        if (st->gap_fill_on) gap_fill_reset(st->gap_fill, channels, output_rate);
        run_frames(*st, files, delay, channels, half_rate);
    }

    delay_line_destroy(delay);
    delete st;
    const bool output_ok = close_files(files);
    if (opened && !output_ok) {
        std::fprintf(stderr, "Couldn't write \"%s\"\n", oName);
        return 1;
    }
    return opened ? 0 : 1;
}
