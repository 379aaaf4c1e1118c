#include "encoder/encode_file.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "encoder/encoder_settings.h"
#include "encoder/stream_encoder.h"
#include "sample_file/output_file.h"
#include "sample_file/same_file.h"
#include "side_info/band_params.h"

namespace {

// Everything one encode works on. Every call starts from a cleared record, so
// several encodes in one process give the same bytes as one encode each.
struct EncodeState {
    StreamEncoder encoder;
    SampleReader source_reader;
    SampleWriter low_band_writer;
    std::FILE* side_info = nullptr;
    bool low_band_failed = false;
    int16_t source_samples[STREAM_ENCODER_CHUNK_FRAMES * MAX_CHANNELS];

    EncodeState() = default;
    EncodeState(const EncodeState&) = delete;
    EncodeState& operator=(const EncodeState&) = delete;
};

// The low band goes on to the file; a failed write is reported at the end.
int write_low_band(void* user, const int16_t* samples, int frames) {
    EncodeState& s = *static_cast<EncodeState*>(user);
    if (sample_write_16(s.low_band_writer, samples, frames * s.encoder.config.channels) != ZELTO_OK)
        s.low_band_failed = true;
    return 0;
}

// A packet goes on byte by byte: a byte the stream refuses ends the packet
// silently, and the stream's error is reported at the end.
int write_packet(void* user, const uint8_t* packet, int length) {
    EncodeState& s = *static_cast<EncodeState*>(user);
    for (int i = 0; i < length; ++i)
        if (std::fputc(packet[i], s.side_info) == EOF) break;
    return 0;
}

// The encode; returns the low-band rate, or -1 after a message (or with
// result.low_band_status set).
int encode_into(EncodeResult& result, const char* iName, const char* oName, const char* ztName,
                SampleFileType output_type, int resample_to_32k, int band, bool ends_the_run) {
    std::fputs("Encode\n", stderr);
    // The filter table and the band levels have rows for bands 0..7 only.
    if (band > STREAM_ENCODER_MAX_BAND) {
        std::fprintf(stderr, "Band %d is not in 0..%d\n", band, STREAM_ENCODER_MAX_BAND);
        return -1;
    }
    const bool half_rate = band < 0;
    const int first_band = half_rate ? 0 : band;

    std::unique_ptr<EncodeState> state = std::make_unique<EncodeState>();
    EncodeState& s = *state;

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
    result.low_band_lag = stream_encoder_low_band_lag(half_rate, settings.converter);
    if (channels > MAX_CHANNELS) {
        std::fputs("Must not have more than 2 channels ", stderr);
        std::fclose(source);
        return -1;
    }
    // Opening an output truncates it: never when it is the source itself.
    const char* const targets[] = {oName, ztName};
    for (const char* target : targets) {
        if (target != nullptr && is_open_file(source, target)) {
            std::fprintf(stderr, "Output file \"%s\" is the input file\n", target);
            std::fclose(source);
            return -1;
        }
    }

    // Both outputs in one file would write over each other.
    if (ztName != nullptr && names_same_file(oName, ztName)) {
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

    StreamEncoderConfig config;
    config.source_rate = source_rate;
    config.channels = channels;
    config.band = band;
    config.resample_to_32k = resample_to_32k != 0;
    config.low_band = write_low_band;
    config.side_info = write_packet;
    config.user = &s;
    if (stream_encoder_init(s.encoder, config) != ZELTO_OK) {
        std::fclose(source);
        return -1;
    }
    s.side_info = side_info;

    // The driver's callbacks never stop the stream.
    bool ended = false;
    while (!ended) {
        const int samples = sample_read_16(s.source_reader, s.source_samples, STREAM_ENCODER_CHUNK_FRAMES * channels);
        // An incomplete last frame is dropped.
        const int source_frames = samples / channels;
        if (source_frames < STREAM_ENCODER_CHUNK_FRAMES) ended = true;
        stream_encoder_push(s.encoder, s.source_samples, source_frames);
    }
    stream_encoder_finish(s.encoder);
    result.low_band_frames = s.encoder.low_band_frames;
    const long blocks = s.encoder.blocks;
    const long side_info_bytes = s.encoder.side_info_bytes;
    const int block_length = s.encoder.settings.block_length;
    bool low_band_failed = s.low_band_failed;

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
        // A signal waits until both are in place (or neither); once both
        // are, at the end of the run, it stays blocked until exit.
        CleanupSignalMask previous;
        cleanup_block_signals(previous);
        if (!output_file_commit(low_band_file)) low_band_failed = true;
        if (!low_band_failed && !output_file_commit(side_info_file)) side_info_failed = true;
        if (low_band_failed || side_info_failed || !ends_the_run) cleanup_restore_signals(previous);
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
                         SampleFileType output_type, int resample_to_32k, int band,
                         bool ends_the_run) {
    EncodeResult result;
    result.rate =
        encode_into(result, iName, oName, ztName, output_type, resample_to_32k, band, ends_the_run);
    return result;
}
