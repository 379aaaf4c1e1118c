#include "encoder/encode_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "encoder/band_lowpass.h"
#include "encoder/block_analysis.h"
#include "encoder/delay_ring.h"
#include "encoder/encoder_settings.h"
#include "encoder/halfband.h"
#include "encoder/resample_44k.h"
#include "encoder/resample_48k.h"
#include "encoder/simd_lanes.h"
#include "sample_file/output_file.h"
#include "side_info/band_params.h"
#include "side_info/clip_to_16.h"
#include "side_info/side_info_writer.h"

namespace {

// Low-band frames by which the low band lags the source. The converters'
// lags are measured for the half-rate low band, the one made of a converted
// source at the bit rates that convert.
int low_band_lag(bool half_rate, Converter converter) {
    if (!half_rate) return BAND_LOWPASS_DELAY;
    // The half-band splitter lags 84 analysed frames; its output keeps every second one.
    int lag = HALFBAND_DELAY / 2;
    if (converter == Converter::From44k) lag += RESAMPLE_44K_LOW_BAND_LAG;
    if (converter == Converter::From48k) lag += RESAMPLE_48K_LOW_BAND_LAG;
    return lag;
}

constexpr int HALF_RATE_INPUT_DELAY = 2220; // analysed frames: 1110 low-band frames
constexpr int FULL_RATE_INPUT_DELAY = 1110;
constexpr int ENERGY_DELAY = 1110;          // filter calls
constexpr int CONFIGURATION_PERIOD = 66;    // blocks from one configuration packet to the next
constexpr int MAX_BAND = 7;
constexpr int CHUNK_FRAMES = 256;           // source frames read and filtered at a time

// Everything one encode works on. Every call starts from a cleared record, so
// several encodes in one process give the same bytes as one encode each.
struct EncodeState {
    HalfbandState halfband;
    BandLowpassState lowpass;
    Resample44kState from_44k;
    Resample48kState from_48k;
    DelayRing input_delay;
    double energy_delay[ENERGY_DELAY];
    double subblock_energy[SUBBLOCK_ENERGIES];
    double analysis_buffer[MAX_CHANNELS][ANALYSIS_LENGTH];
    BlockAnalysisState analysis;
    BandParams params;
    // One chunk on its way through: source samples, the analysed-rate frames
    // made of them, their full-rate low band and energies, the coded samples.
    int16_t source_samples[CHUNK_FRAMES * MAX_CHANNELS];
    double frames[CHUNK_FRAMES * MAX_CHANNELS];
    double low_band[CHUNK_FRAMES * MAX_CHANNELS];
    double low_band_energy[CHUNK_FRAMES];
    int16_t low_band_samples[CHUNK_FRAMES * MAX_CHANNELS];
    SampleReader source_reader;
    SampleWriter low_band_writer;

    EncodeState() = default;
    EncodeState(const EncodeState&) = delete;
    EncodeState& operator=(const EncodeState&) = delete;
};

// True when `path` exists and is the file open as `source`.
bool is_same_file(std::FILE* source, const char* path) {
    struct stat source_stat {};
    struct stat target_stat {};
    if (fstat(fileno(source), &source_stat) != 0) return false;
    if (stat(path, &target_stat) != 0) return false;
    return source_stat.st_dev == target_stat.st_dev && source_stat.st_ino == target_stat.st_ino;
}

// True when the two output names are one file: the same name, the same
// path spelled otherwise (also before either exists), or one existing file.
bool names_one_file(const char* a, const char* b) {
    if (std::strcmp(a, b) == 0) return true;
    std::error_code error;
    const std::filesystem::path pa = std::filesystem::weakly_canonical(std::filesystem::absolute(a), error);
    if (!error) {
        const std::filesystem::path pb = std::filesystem::weakly_canonical(std::filesystem::absolute(b), error);
        if (!error && pa == pb) return true;
    }
    struct stat sa {};
    struct stat sb {};
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// 16-bit samples to doubles, four at a time.
DSP_INLINE void widen_run_lanes(const int16_t* samples, int count, double* values) {
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const FourInts wide = {samples[i], samples[i + 1], samples[i + 2], samples[i + 3]};
        store_four(&values[i], __builtin_convertvector(wide, FourLanes));
    }
    for (; i < count; ++i) values[i] = samples[i];
}
DSP_DISPATCH(widen_run, (const int16_t* samples, int count, double* values), (samples, count, values))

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
    for (; i < count; ++i) samples[i] = clip_to_16(values[i]);
}
DSP_DISPATCH(clip_run, (const double* values, int count, int16_t* samples), (values, count, samples))

// Reads up to CHUNK_FRAMES source frames and converts them to the analysed
// rate in s.frames; returns how many frames that gave. `ended` becomes true
// once the data is over (an incomplete last frame is dropped).
int read_chunk(EncodeState& s, Converter converter, int channels, bool& ended) {
    const int samples = sample_read_16(s.source_reader, s.source_samples, CHUNK_FRAMES * channels);
    const int source_frames = samples / channels;
    if (source_frames < CHUNK_FRAMES) ended = true;
    widen_run(s.source_samples, source_frames * channels, s.frames);
    if (converter == Converter::None) return source_frames;
    // The converted frames replace the source frames in place.
    if (converter == Converter::From44k) {
        return resample_44k_run(s.from_44k, channels, s.frames, source_frames, s.frames);
    }
    return resample_48k_run(s.from_48k, channels, s.frames, source_frames, s.frames);
}

// Puts `count` frames through the input delay. `at` is the analysis-buffer
// index of the first of them (negative before the part of the block that
// the analysis reads); the delayed frames from index 0 on go to the buffer.
void collect_delayed(EncodeState& s, int channels, const double* frames, int count, int at) {
    const int skipped = std::clamp(-at, 0, count);
    delay_ring_store_run(s.input_delay, channels, frames, skipped);
    if (skipped == count) return;
    double* delayed[MAX_CHANNELS] = {};
    for (int c = 0; c < channels; ++c) delayed[c] = &s.analysis_buffer[c][at + skipped];
    delay_ring_exchange_run(s.input_delay, channels, &frames[skipped * channels], count - skipped, delayed);
}

// The encode; returns the low-band rate, or -1 after a message (or with
// result.low_band_status set).
int encode_into(EncodeResult& result, const char* iName, const char* oName, const char* ztName,
                SampleFileType output_type, int resample_to_32k, int band) {
    std::fputs("Encode\n", stderr);
    // The filter table and the band levels have rows for bands 0..7 only.
    if (band > MAX_BAND) {
        std::fprintf(stderr, "Band %d is not in 0..%d\n", band, MAX_BAND);
        return -1;
    }
    const bool half_rate = band < 0;
    const int first_band = half_rate ? 0 : band;

    std::unique_ptr<EncodeState> state = std::make_unique<EncodeState>();
    EncodeState& s = *state;
    block_analysis_init(s.analysis);
    halfband_init(s.halfband);
    band_lowpass_init(s.lowpass, first_band);
    resample_44k_init(s.from_44k);
    resample_48k_init(s.from_48k);
    s.params = BandParams{};
    s.params.block_mode = 0;

    std::FILE* source = std::fopen(iName, "rb");
    if (source == nullptr) {
        std::fprintf(stderr, "Couldn't open \"%s\" for reading\n", iName);
        return -1;
    }
    const SampleInfo* in_info = &s.source_reader.info;
    if (sample_reader_open(s.source_reader, source) != ZELTO_OK) {
        std::fputs("Couldn't read sample header\n", stderr);
        std::fclose(source);
        return -1;
    }
    const int channels = in_info->channels;
    const int source_rate = in_info->rate;
    const int source_bits = in_info->bits;

    EncoderSettings settings{};
    if (!choose_encoder_settings(source_rate, resample_to_32k != 0, settings)) {
        std::fprintf(stderr, "Sample rate %d is not in (32000, 44100, 48000)\n", source_rate);
        std::fclose(source);
        return -1;
    }
    s.params.block_mode = settings.block_mode;
    result.low_band_lag = low_band_lag(half_rate, settings.converter);
    if (channels > MAX_CHANNELS) {
        std::fputs("Must not have more than 2 channels ", stderr);
        std::fclose(source);
        return -1;
    }
    // Opening an output truncates it: never when it is the source itself.
    const char* const targets[] = {oName, ztName};
    for (const char* target : targets) {
        if (target != nullptr && is_same_file(source, target)) {
            std::fprintf(stderr, "Output file \"%s\" is the input file\n", target);
            std::fclose(source);
            return -1;
        }
    }

    // Both outputs in one file would write over each other.
    if (ztName != nullptr && names_one_file(oName, ztName)) {
        std::fprintf(stderr, "Side-info file \"%s\" is the low-band file\n", ztName);
        std::fclose(source);
        return -1;
    }
    // Each output appears under its name only once both are complete: until
    // then an existing file of that name stays as it was.
    OutputFile low_band_file;
    std::FILE* low_band = output_file_open(low_band_file, oName);
    if (low_band == nullptr) {
        std::fprintf(stderr, "Couldn't open \"%s\" for writing\n", oName);
        std::fclose(source);
        return -1;
    }
    OutputFile side_info_file;
    std::FILE* side_info = output_file_open(side_info_file, ztName);
    if (side_info == nullptr) {
        std::fprintf(stderr, "Couldn't open \"%s\" for writing\n", ztName);
        std::fclose(source);
        return -1;
    }
    const int low_band_rate = half_rate ? settings.base_rate : 2 * settings.base_rate;
    const zelto_status opened =
        sample_writer_open(s.low_band_writer, low_band, output_type, channels, low_band_rate, -1);
    if (opened != ZELTO_OK) {
        if (opened == ZELTO_SAMPLE_HEADER_NOT_WRITTEN) result.low_band_status = opened;
        std::fclose(source);
        return -1;
    }
    const SampleInfo* out_info = &s.low_band_writer.info;
    const int out_rate = out_info->rate;

    std::fprintf(stderr, " Input file is %d %s bits @ %d Hz\n", std::abs(source_bits),
                 source_bits < 0 ? " u-law" : "linear", source_rate);
    std::fprintf(stderr, "Output file is %d %s bits @ %d Hz\n", std::abs(out_info->bits),
                 out_info->bits < 0 ? " u-law" : "linear", out_rate);
    const int bandwidth_unit = half_rate ? 16 : 32;
    std::fprintf(stderr, "%d audio channel%s, Zelto bands %d..%d ~= bandwidth %d..%d Hz\n", channels,
                 channels == 1 ? "" : "s", first_band, settings.band_count - 1,
                 (first_band + 8) * out_rate / bandwidth_unit,
                 (settings.band_count + 8) * out_rate / bandwidth_unit);

    s.params.band_count = settings.band_count;
    s.params.channels = channels;
    s.params.reserved = 0;
    s.params.quantization = 0;

    delay_ring_init(s.input_delay, half_rate ? HALF_RATE_INPUT_DELAY : FULL_RATE_INPUT_DELAY);
    for (double& e : s.energy_delay) e = 0.0;
    for (double& e : s.subblock_energy) e = 1.0;
    for (auto& buffer : s.analysis_buffer)
        for (double& x : buffer) x = 0.0;

    const int block_length = settings.block_length;
    const int quarter_length = block_length / 4;
    const int collect_from = block_length - ANALYSIS_LENGTH; // first position the analysis reads
    int position = 0;      // frame in the block
    int quarter = 0;       // quarter of the block
    int quarter_frames = 0;
    int energy_index = 0;
    int configuration_counter = 0;
    unsigned phase = 0;    // half-rate: odd frames are only pushed
    long blocks = 0;
    long side_info_bytes = 0;
    bool low_band_failed = false;

    bool ended = false;
    while (!ended) {
        const int count = read_chunk(s, settings.converter, channels, ended);
        // A frame's low band and energy are needed only ENERGY_DELAY filter
        // calls later by the block analysis, so the chunk is filtered first.
        int low_band_frames = count;
        if (half_rate) {
            low_band_frames =
                halfband_run(s.halfband, channels, s.frames, count, phase % 2 != 0, s.low_band, s.low_band_energy);
        } else {
            band_lowpass_run(s.lowpass, channels, s.frames, s.low_band, s.low_band_energy, count);
        }
        clip_run(s.low_band, low_band_frames * channels, s.low_band_samples);

        // The chunk in runs that end at the end of the chunk or of a quarter.
        // The energy of the current quarter is summed in a local and stored
        // whenever the quarter ends (the same additions in the same order).
        int filtered = 0; // low-band frames of the chunk taken so far
        double quarter_energy = s.subblock_energy[1 + quarter];
        for (int i = 0; i < count;) {
            const int run = std::min(count - i, quarter_length - quarter_frames);
            collect_delayed(s, channels, &s.frames[i * channels], run, position - collect_from);

            // In half-rate mode only the frames that make the phase even are filtered.
            int run_filtered = run;
            if (half_rate) run_filtered = phase % 2 != 0 ? (run + 1) / 2 : run / 2;
            phase += static_cast<unsigned>(run);
            for (int k = 0; k < run_filtered; ++k) {
                quarter_energy += s.energy_delay[energy_index];
                s.energy_delay[energy_index] = s.low_band_energy[filtered + k];
                energy_index = energy_index + 1 == ENERGY_DELAY ? 0 : energy_index + 1;
            }
            filtered += run_filtered;

            i += run;
            position += run;
            quarter_frames += run;
            if (quarter_frames < quarter_length) continue;
            s.subblock_energy[1 + quarter] = quarter_energy;
            quarter_frames = 0;
            if (position < block_length) {
                ++quarter;
                quarter_energy = s.subblock_energy[1 + quarter];
                continue;
            }
            position = 0;
            quarter = 0;
            analyse_block(s.analysis, s.analysis_buffer, s.subblock_energy, block_length, half_rate, first_band,
                          s.params);
            quarter_energy = s.subblock_energy[1 + quarter];
            write_side_info(side_info, s.params, configuration_counter == 0 ? 1 : 0, &side_info_bytes);
            configuration_counter = configuration_counter + 1 == CONFIGURATION_PERIOD ? 0 : configuration_counter + 1;
            ++blocks;
        }
        s.subblock_energy[1 + quarter] = quarter_energy;
        if (low_band_frames > 0 && sample_write_16(s.low_band_writer, s.low_band_samples,
                                                   low_band_frames * channels) != ZELTO_OK) {
            low_band_failed = true;
        }
        result.low_band_frames += low_band_frames;
    }

    // Duration of the complete blocks, in analysed frames over the analysed rate.
    const double seconds = static_cast<double>(block_length) * static_cast<double>(blocks) /
                           (static_cast<double>(out_rate) * (half_rate ? 2.0 : 1.0));
    long side_info_size = side_info_bytes;
    if (side_info != stdout) {
        const long position_now = std::ftell(side_info);
        if (position_now >= 0) side_info_size = position_now;
    }
    const int bitrate =
        blocks > 0 ? static_cast<int>(8.0 * static_cast<double>(side_info_size) / seconds + 0.5) : 0;
    std::fprintf(stderr, "Wrote %2.1f seconds (%ld blocks) at %d bits/s\n", seconds, blocks, bitrate);
    result.side_info_bitrate = bitrate;

    // Both outputs flushed before either is committed, so that a failure of
    // one keeps the other from replacing a file as well.
    bool side_info_failed = std::ferror(side_info) != 0 || std::fflush(side_info) != 0;
    const zelto_status finished = sample_writer_finish(s.low_band_writer, low_band_failed);
    if (finished == ZELTO_SAMPLE_FOOTER_NOT_WRITTEN) {
        result.low_band_status = finished;
        std::fclose(source);
        return -1;
    }
    if (finished != ZELTO_OK) low_band_failed = true;
    if (std::fflush(low_band) != 0) low_band_failed = true;
    std::fclose(source);
    if (!low_band_failed && !side_info_failed) {
        // A signal waits until both are in place (or neither).
        CleanupSignalMask previous;
        cleanup_block_signals(previous);
        if (!output_file_commit(low_band_file)) low_band_failed = true;
        if (!low_band_failed && !output_file_commit(side_info_file)) side_info_failed = true;
        cleanup_restore_signals(previous);
    }
    output_file_discard(low_band_file);
    output_file_discard(side_info_file);

    if (low_band_failed) std::fprintf(stderr, "Couldn't write \"%s\"\n", oName);
    if (side_info_failed) std::fprintf(stderr, "Couldn't write \"%s\"\n", ztName != nullptr ? ztName : "standard output");
    if (low_band_failed || side_info_failed) return -1;
    return out_rate;
}

} // namespace

EncodeResult encode_file(const char* iName, const char* oName, const char* ztName,
                         SampleFileType output_type, int resample_to_32k, int band) {
    EncodeResult result;
    result.rate = encode_into(result, iName, oName, ztName, output_type, resample_to_32k, band);
    return result;
}
