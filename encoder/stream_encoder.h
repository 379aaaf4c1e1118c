// The encoder as a stream: PCM frames in, in pieces of any size, low-band
// frames and side-info packets out through the caller's callbacks as they
// are made. The record is the whole state of one stream; the caller owns it
// (it is large: allocate it on the heap) and may run any number of streams
// side by side.
#pragma once

#include <cstdint>

#include "encoder/band_lowpass.h"
#include "encoder/block_analysis.h"
#include "encoder/delay_ring.h"
#include "encoder/encoder_settings.h"
#include "encoder/halfband.h"
#include "encoder/resample_44k.h"
#include "encoder/resample_48k.h"
#include "side_info/band_params.h"
#include "zelto/zelto_defines.h"

// The filter table and the band levels have rows for bands 0..7.
inline constexpr int STREAM_ENCODER_MAX_BAND = 7;
// Source frames converted and filtered at a time.
inline constexpr int STREAM_ENCODER_CHUNK_FRAMES = 256;

// Receives `frames` interleaved low-band frames (valid during the call
// only). Returns 0 to go on, nonzero to stop the stream.
using LowBandSink = int (*)(void* user, const std::int16_t* samples, int frames);
// Receives one whole side-info packet of `length` bytes (valid during the
// call only). Returns 0 to go on, nonzero to stop the stream.
using SideInfoSink = int (*)(void* user, const std::uint8_t* packet, int length);

struct StreamEncoderConfig {
    // Hz. Only half the rate (the fraction dropped) is compared, except that
    // resampling converts a source of exactly 44100 or 48000 Hz.
    int source_rate = 0;
    int channels = 0; // 1 or 2
    // Negative: the half-rate low band; 0..7: a full-rate low band whose
    // coded high band starts at that band.
    int band = -1;
    bool resample_to_32k = false;     // a 44.1 or 48 kHz source converted to 32 kHz first
    LowBandSink low_band = nullptr;   // nullptr: the low band is dropped
    SideInfoSink side_info = nullptr; // nullptr: the packets are dropped
    void* user = nullptr;             // handed to both callbacks
};

enum class StreamEncoderPhase { Unset, Open, Finished, Stopped };

struct StreamEncoder {
    // Set by stream_encoder_init.
    StreamEncoderConfig config;
    EncoderSettings settings{};
    bool half_rate = true;
    int first_band = 0;
    int low_band_rate = 0; // Hz
    int low_band_lag = 0;  // low-band frames by which the low band lags the source
    StreamEncoderPhase phase = StreamEncoderPhase::Unset;

    // Counters, readable at any time.
    long blocks = 0;                  // blocks analysed (one packet each)
    long side_info_bytes = 0;         // bytes of the packets handed out
    std::int64_t low_band_frames = 0; // low-band frames handed out

    // DSP state.
    HalfbandState halfband;
    BandLowpassState lowpass;
    Resample44kState from_44k;
    Resample48kState from_48k;
    DelayRing input_delay;
    static constexpr int ENERGY_DELAY = 1110; // filter calls
    double energy_delay[ENERGY_DELAY];
    double subblock_energy[SUBBLOCK_ENERGIES];
    double analysis_buffer[MAX_CHANNELS][ANALYSIS_LENGTH];
    BlockAnalysisState analysis;
    BandParams params;

    // Where the stream stands in its block.
    int position = 0; // frame in the block
    int quarter = 0;  // quarter of the block
    int quarter_frames = 0;
    int energy_index = 0;
    int configuration_counter = 0;
    unsigned phase_count = 0; // half-rate: odd frames are only pushed

    // One chunk on its way through: the source samples gathered so far, the
    // analysed-rate frames made of them, their full-rate low band and
    // energies, the coded samples.
    int pending_frames = 0;
    std::int16_t source_samples[STREAM_ENCODER_CHUNK_FRAMES * MAX_CHANNELS];
    double frames[STREAM_ENCODER_CHUNK_FRAMES * MAX_CHANNELS];
    double low_band[STREAM_ENCODER_CHUNK_FRAMES * MAX_CHANNELS];
    double low_band_energy[STREAM_ENCODER_CHUNK_FRAMES];
    std::int16_t low_band_samples[STREAM_ENCODER_CHUNK_FRAMES * MAX_CHANNELS];

    StreamEncoder() = default;
    StreamEncoder(const StreamEncoder&) = delete;
    StreamEncoder& operator=(const StreamEncoder&) = delete;
};

// Starts a stream (a record used before starts afresh). Returns ZELTO_OK;
// ZELTO_BAD_ARGUMENT for a band above 7; ZELTO_UNSUPPORTED_FORMAT for a rate
// the encoder does not take (see choose_encoder_settings) or a channel count
// other than 1 or 2. A refused record is left unset: every other call on it
// gives ZELTO_BAD_STATE.
zelto_status stream_encoder_init(StreamEncoder& encoder, const StreamEncoderConfig& config);

// Takes `frames` interleaved frames (frames * channels samples). Output
// comes whenever a chunk of STREAM_ENCODER_CHUNK_FRAMES source frames is
// complete, so what comes out, and in which pieces, does not depend on how
// the input is divided between calls; a packet is handed out once its block
// is complete, before the low band of the chunk that completed it. Returns
// ZELTO_OK; ZELTO_BAD_ARGUMENT for a negative count or a null `interleaved`
// with frames (nothing taken); ZELTO_BAD_STATE after finish or a stop;
// ZELTO_OUTPUT_REFUSED when a callback asked to stop (the stream is over).
zelto_status stream_encoder_push(StreamEncoder& encoder, const std::int16_t* interleaved,
                                 int frames);

// Puts the frames still gathered through (a last, shorter chunk) and ends
// the stream: the low band comes out in full; a last incomplete block gets
// no packet. Returns ZELTO_OK, ZELTO_BAD_STATE after finish or a stop, or
// ZELTO_OUTPUT_REFUSED.
zelto_status stream_encoder_finish(StreamEncoder& encoder);

// Low-band frames by which the low band lags the source: the splitter's or
// the low-pass's delay, and the converter's.
int stream_encoder_low_band_lag(bool half_rate, Converter converter);

// Seconds of source the complete blocks so far cover.
double stream_encoder_coded_seconds(const StreamEncoder& encoder);
