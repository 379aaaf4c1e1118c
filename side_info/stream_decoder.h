// The decoder core as a stream: low-band samples go in as they come, the
// packet of each block is asked of a reader callback when the block starts,
// and full-band frames come out through a callback. It owns no file; the
// sample files (decode_file), the library's decoder handle and the MP3
// player (zeltodec) are drivers over it.
//
// Low-band files at 24000 Hz or below are half-rate: each low-band frame
// gives two output frames, through the low-band interpolator (67 output
// frames of delay). Above that the output runs at the low-band rate and the
// low band is delayed by 68 frames, the interpolator's length. One step of
// the synthesis is one pair of output frames; a block is 576 output frames,
// or 384 when the stream's block_mode says so, and reads one packet.
//
// The output depends only on the sequence of samples pushed, never on how
// they were divided between calls.
#pragma once

#include <cstdint>

#include "side_info/band_params.h"
#include "side_info/highband_synth.h"
#include "side_info/interpolator.h"
#include "side_info/noise_bank.h"
#include "side_info/noise_source.h"

struct DelayLine;

// Low-band rates at or below this are half-rate.
inline constexpr int32_t HALF_RATE_LIMIT_HZ = 24000;

// Steps synthesized before the low and high paths are interpolated: a
// multiple of the filters' widest groups, and a divisor of their blocks, so
// that every run but the last goes in whole groups.
inline constexpr int STREAM_DECODER_CHUNK = 64;

// Called once per chunk, where the low band and the synthesized high band of
// `frames` output frames exist at the output rate, before they are mixed:
// adds to `high` what the low band's gaps call for. `low` and `high` hold
// MAX_CHANNELS values per frame; only the first `channels` count.
using StreamDecoderFill = void (*)(void* context, int channels, int output_rate_hz,
                                   const double (*low)[MAX_CHANNELS],
                                   double (*high)[MAX_CHANNELS], int frames);

// Takes `count` interleaved output samples (whole frames); false when they
// could not be written, which stops the decode.
using StreamDecoderWrite = bool (*)(void* context, const int16_t* samples, int count);

// What a packet reader gives for the block that starts now.
inline constexpr int STREAM_PACKET_READ = 0;      // a packet was read into the record
inline constexpr int STREAM_PACKET_REFUSED = -2;  // refused, as read_side_info refuses one
inline constexpr int STREAM_PACKET_ENDED = 1;     // the side info is over: nothing read

// Reads the packet of the block that starts now into `params` (the record
// the decoder keeps from block to block, as read_side_info takes it).
using StreamDecoderRead = int (*)(void* context, BandParams& params);

// Told of each block whose packet was refused or made for another channel
// count (it fades out).
using StreamDecoderFailed = void (*)(void* context);

struct StreamDecoderConfig {
    int channels = 0;         // of the low band and the output, 1 or 2
    int32_t low_rate_hz = 0;  // of the low band, as stream_decoder_rate_ok takes it
    // Asked at every block start. A block for which it answers
    // STREAM_PACKET_ENDED fades out and counts as a tail block.
    StreamDecoderRead read_packet = nullptr;
    void* read_context = nullptr;
    StreamDecoderFailed failed_block = nullptr; // optional
    void* failed_context = nullptr;
    // Side info of the other channel count is made to fit the low band (a
    // mono MP3 of a stereo source: both channels' levels make the mono
    // ones) instead of failing the block.
    bool fit_channels = false;
    StreamDecoderFill fill = nullptr; // optional
    void* fill_context = nullptr;
    StreamDecoderWrite write = nullptr;
    void* write_context = nullptr;
};

// Takes `count` frames of the low band at the output rate (MAX_CHANNELS
// values per frame); false stops the run.
using LowBandSink = bool (*)(void* context, const double (*frames)[MAX_CHANNELS], int count);

// The low band's own path: brought to the output rate by the low-band
// interpolator (half rate) or delayed by the delay line (full rate), a chunk
// at a time. Apart from the rest of the decoder, so that it can run on
// another thread; the results are the same either way.
struct LowBandStage {
    bool half_rate = false;
    int channels = 0;
    InterpolatorState lowband;
    DelayLine* delay = nullptr; // full rate only
    int16_t input[2 * STREAM_DECODER_CHUNK * MAX_CHANNELS]; // samples not yet run
    int pending = 0;
    double low_in[STREAM_DECODER_CHUNK][MAX_CHANNELS];
    double out[2 * STREAM_DECODER_CHUNK][MAX_CHANNELS];

    LowBandStage() = default;
    LowBandStage(const LowBandStage&) = delete;
    LowBandStage& operator=(const LowBandStage&) = delete;
    ~LowBandStage(); // frees the delay line
};

// Resets the stage for `channels` (1 or 2) at `low_rate_hz` (as
// stream_decoder_rate_ok takes it); false when the delay line cannot be made.
bool low_band_stage_init(LowBandStage& stage, int channels, int32_t low_rate_hz);
void low_band_stage_destroy(LowBandStage& stage);

// Takes `count` interleaved low-band samples and hands each chunk's output
// frames to `sink` (two per step); false once the sink refused.
bool low_band_stage_push(LowBandStage& stage, const int16_t* samples, int count, LowBandSink sink,
                         void* context);

// The low band is over: hands on the last steps. At full rate, a last step
// whose second frame is missing (or cut short) takes the samples it lacks
// from the frame before.
bool low_band_stage_finish(LowBandStage& stage, LowBandSink sink, void* context);

// Everything one decode keeps. Large (about 60 kB): allocate it on the heap.
struct StreamDecoder {
    StreamDecoderConfig config;
    bool half_rate = false;
    int32_t output_rate_hz = 0;
    LowBandStage low; // used by stream_decoder_push
    bool stopped = false;       // a write failed

    long blocks = 0;        // blocks started
    long failed_blocks = 0; // of them: packet refused or made for another channel count
    long tail_blocks = 0;   // of them: started after the side info ended

    InterpolatorState highband;
    NoiseBankState bank;
    NoiseSource noise;
    HighbandSynth synth;
    BandParams params; // as the stream reader keeps it
    BandParams fitted; // params made to fit the low band's channel count

    // One chunk: the low band at the output rate (low_pending frames of it
    // so far), the synthesized high band per step and at the output rate.
    int low_pending = 0;
    double high_in[STREAM_DECODER_CHUNK][MAX_CHANNELS];
    double low_out[2 * STREAM_DECODER_CHUNK][MAX_CHANNELS];
    double high_out[2 * STREAM_DECODER_CHUNK][MAX_CHANNELS];
    int32_t noise_values[STREAM_DECODER_CHUNK];
    double noise_in[STREAM_DECODER_CHUNK];
    double bands[NOISE_BANK_BANDS][STREAM_DECODER_CHUNK]; // band j of step i at [j][i]
    int16_t mixed[2 * STREAM_DECODER_CHUNK][MAX_CHANNELS];
    int16_t mono_output[2 * STREAM_DECODER_CHUNK];

    StreamDecoder() = default;
    StreamDecoder(const StreamDecoder&) = delete;
    StreamDecoder& operator=(const StreamDecoder&) = delete;
};

// The highest low-band rate stream_decoder_rate_ok takes.
inline constexpr int32_t STREAM_DECODER_MAX_RATE_HZ = 268435455;

// True when a low band of `rate_hz` can be decoded: 1 ..
// STREAM_DECODER_MAX_RATE_HZ, so that the output rate and the byte rate of
// any output (8 bytes a frame at most) fit 32 bits.
bool stream_decoder_rate_ok(int32_t rate_hz);

// Resets the filters and the synthesis and takes `config` (channels 1 or 2,
// a rate that stream_decoder_rate_ok accepts, a write callback). Returns
// false when the delay line cannot be allocated.
bool stream_decoder_init(StreamDecoder& decoder, const StreamDecoderConfig& config);

// Frees what init allocated (as the destructor does); safe to call twice.
void stream_decoder_destroy(StreamDecoder& decoder);

// Takes `count` interleaved low-band samples and writes every output frame
// they complete. Returns false once a write failed (nothing more is written).
bool stream_decoder_push(StreamDecoder& decoder, const int16_t* samples, int count);

// As stream_decoder_push, with the low band already through a LowBandStage
// of its own (frames at the output rate, an even count in all).
bool stream_decoder_push_low(StreamDecoder& decoder, const double (*frames)[MAX_CHANNELS],
                             int count);

// The low band is over: runs what is pending (low_band_stage_finish of the
// decoder's own stage first). Returns false when a write failed.
bool stream_decoder_finish(StreamDecoder& decoder);

// The same after stream_decoder_push_low: the frames pushed are all there is.
bool stream_decoder_finish_low(StreamDecoder& decoder);
