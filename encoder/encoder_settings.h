// The operating mode of one encode, chosen once from the source rate and the
// resampling switch.
#pragma once

enum class Converter { None, From44k, From48k };

struct EncoderSettings {
    int base_rate;    // Hz; the analysed signal runs at twice this rate
    int band_count;   // coded bands per channel
    int block_mode;   // 0: 576-frame blocks, 1: 384
    int block_length; // frames of the analysed signal per block
    Converter converter;
};

// Fills `settings` for a source of `source_rate` Hz. Only half the rate (the
// fraction dropped) is compared, except that resampling converts a source of
// exactly 44100 or 48000 Hz. Returns false for a rate the encoder does not
// take (the caller prints the rate message).
bool choose_encoder_settings(int source_rate, bool resample_to_32k, EncoderSettings& settings);
