/*
 * Looks up an encode's settings in a constant table by half the source rate; resampling always
 * takes the 32 kHz row and varies only its converter.
 */
#include "encoder/encoder_settings.h"

#include <array>

namespace {

struct SettingsRow {
    int half_rate_hz;
    EncoderSettings settings;
};

// The rates the encoder codes natively, by half the source rate.
inline constexpr std::array<SettingsRow, 3> NATIVE_SETTINGS = {{
    {16000, {16000, 7, 1, 384, Converter::None}},
    {22050, {22050, 6, 0, 576, Converter::None}},
    {24000, {24000, 5, 0, 576, Converter::None}},
}};

// Taken by position, so the 16000 row must stay first.
inline constexpr EncoderSettings SETTINGS_32K = NATIVE_SETTINGS[0].settings;

} // namespace

bool choose_encoder_settings(int source_rate, bool resample_to_32k, EncoderSettings& settings) {
    // Integer division: 44101 also gives 22050 and matches that row.
    const int half = source_rate / 2;
    if (resample_to_32k) {
        // Assigned before the rate is checked, so a refused rate still overwrites the caller's
        // settings.
        settings = SETTINGS_32K;
        if (source_rate == 44100) settings.converter = Converter::From44k;
        else if (source_rate == 48000) settings.converter = Converter::From48k;
        else if (half != SETTINGS_32K.base_rate) return false;
        return true;
    }
    for (const SettingsRow& row : NATIVE_SETTINGS) {
        if (row.half_rate_hz == half) {
            settings = row.settings;
            return true;
        }
    }
    // Here settings is left untouched.
    return false;
}
