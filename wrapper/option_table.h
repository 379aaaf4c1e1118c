// The options of the encoder's command line that the wrapper knows. Every
// entry is a whole argument: matching is exact and case-sensitive, so the
// order of the rows carries no meaning.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

// Whether an option takes the next argument as its value. A tested value must
// be present (else the usage run and status 1); an untested one is simply
// absent when the option is the last argument.
enum class OptionValue : unsigned char { None, Tested, Untested };

enum class OptionKind : unsigned char {
    PassedOn, // handed on to the encode run, with its value
    Taken,    // read into the settings, removed
    Dropped,  // removed, nothing else
    Refused,  // message, status 1
    Help,     // the encoder's own help run, its status
};

// What an option changes in the settings, beyond its kind.
enum class OptionEffect : unsigned char {
    None,
    Mp3Input,
    Verbosity1,
    Verbosity2,
    AverageBitrate,
    MaxBitrate,
    LameProgram,
    HelpWithBanner,
    HelpAlone,
};

struct OptionRow {
    std::string_view name;
    OptionValue value;
    OptionKind kind;
    OptionEffect effect;
    const char* message; // printed when the option is scanned, or nullptr
};

inline constexpr std::size_t OPTION_ROWS = 45;

inline constexpr std::array<OptionRow, OPTION_ROWS> OPTION_TABLE = {{
    {"-r", OptionValue::None, OptionKind::Dropped, OptionEffect::None, nullptr},
    {"-s", OptionValue::Tested, OptionKind::Dropped, OptionEffect::None, nullptr},
    {"-x", OptionValue::None, OptionKind::Dropped, OptionEffect::None,
     "Warning! Byte swapping not supported.\n"},
    {"--ogginput", OptionValue::None, OptionKind::Refused, OptionEffect::None,
     "Ogg Vorbis input not supported.\n"},
    {"--mp1input", OptionValue::None, OptionKind::Taken, OptionEffect::Mp3Input, nullptr},
    {"--mp2input", OptionValue::None, OptionKind::Taken, OptionEffect::Mp3Input, nullptr},
    {"--mp3input", OptionValue::None, OptionKind::Taken, OptionEffect::Mp3Input, nullptr},
    {"-m", OptionValue::Tested, OptionKind::PassedOn, OptionEffect::None, nullptr},
    {"-a", OptionValue::None, OptionKind::Dropped, OptionEffect::None, nullptr},
    {"--disptime", OptionValue::Untested, OptionKind::PassedOn, OptionEffect::None, nullptr},
    {"--comp", OptionValue::Untested, OptionKind::PassedOn, OptionEffect::None, nullptr},
    {"--athlower", OptionValue::Untested, OptionKind::PassedOn, OptionEffect::None, nullptr},
    {"--preset", OptionValue::Untested, OptionKind::PassedOn, OptionEffect::None, nullptr},
    {"-q", OptionValue::Untested, OptionKind::PassedOn, OptionEffect::None, nullptr},
    {"-V", OptionValue::Untested, OptionKind::PassedOn, OptionEffect::None, nullptr},
    {"-e", OptionValue::Untested, OptionKind::PassedOn, OptionEffect::None, nullptr},
    {"--lowpass", OptionValue::Untested, OptionKind::PassedOn, OptionEffect::None, nullptr},
    {"--lowpass-width", OptionValue::Untested, OptionKind::PassedOn, OptionEffect::None, nullptr},
    {"--highpass", OptionValue::Untested, OptionKind::PassedOn, OptionEffect::None, nullptr},
    {"--highpass-width", OptionValue::Untested, OptionKind::PassedOn, OptionEffect::None, nullptr},
    {"--cwlimit", OptionValue::Untested, OptionKind::PassedOn, OptionEffect::None, nullptr},
    {"--tt", OptionValue::Untested, OptionKind::PassedOn, OptionEffect::None, nullptr},
    {"--ta", OptionValue::Untested, OptionKind::PassedOn, OptionEffect::None, nullptr},
    {"--tl", OptionValue::Untested, OptionKind::PassedOn, OptionEffect::None, nullptr},
    {"--ty", OptionValue::Untested, OptionKind::PassedOn, OptionEffect::None, nullptr},
    {"--tc", OptionValue::Untested, OptionKind::PassedOn, OptionEffect::None, nullptr},
    {"--tn", OptionValue::Untested, OptionKind::PassedOn, OptionEffect::None, nullptr},
    {"--tg", OptionValue::Untested, OptionKind::PassedOn, OptionEffect::None, nullptr},
    {"--ogg", OptionValue::None, OptionKind::Refused, OptionEffect::None,
     "OGG Vorbis output not supported.\n"},
    {"--decode", OptionValue::None, OptionKind::Refused, OptionEffect::None,
     "Decoding not supported.\n"},
    {"--scale", OptionValue::Tested, OptionKind::Dropped, OptionEffect::None, nullptr},
    {"-S", OptionValue::None, OptionKind::PassedOn, OptionEffect::Verbosity1, nullptr},
    {"--silent", OptionValue::None, OptionKind::PassedOn, OptionEffect::Verbosity2, nullptr},
    {"--quiet", OptionValue::None, OptionKind::PassedOn, OptionEffect::Verbosity2, nullptr},
    {"-b", OptionValue::Tested, OptionKind::Taken, OptionEffect::AverageBitrate,
     "Warning: Constant bit rate not supported, using VBR\n"},
    {"--abr", OptionValue::Tested, OptionKind::Taken, OptionEffect::AverageBitrate, nullptr},
    {"-B", OptionValue::Tested, OptionKind::Taken, OptionEffect::MaxBitrate, nullptr},
    // The encode run always gets its own "--nspsytune" and "-vkt".
    {"-v", OptionValue::None, OptionKind::Dropped, OptionEffect::None, nullptr},
    {"-k", OptionValue::None, OptionKind::Dropped, OptionEffect::None, nullptr},
    {"--nspsytune", OptionValue::None, OptionKind::Dropped, OptionEffect::None, nullptr},
    // The encode run always sets the resampling itself.
    {"--resample", OptionValue::None, OptionKind::Refused, OptionEffect::None,
     "Resampling not supported.\n"},
    {"--genre-list", OptionValue::None, OptionKind::Help, OptionEffect::HelpAlone, nullptr},
    {"--help", OptionValue::None, OptionKind::Help, OptionEffect::HelpWithBanner, nullptr},
    {"--longhelp", OptionValue::None, OptionKind::Help, OptionEffect::HelpWithBanner, nullptr},
    {"--lamename", OptionValue::Tested, OptionKind::Taken, OptionEffect::LameProgram, nullptr},
}};

// Exact matching makes a repeated name a silent dead row.
consteval bool option_names_unique() {
    for (std::size_t i = 0; i < OPTION_TABLE.size(); ++i)
        for (std::size_t j = i + 1; j < OPTION_TABLE.size(); ++j)
            if (OPTION_TABLE[i].name == OPTION_TABLE[j].name) return false;
    return true;
}
static_assert(option_names_unique());

// Every row names an option: its first character is '-' and it is not "-".
consteval bool option_names_are_options() {
    for (const OptionRow& row : OPTION_TABLE)
        if (row.name.size() < 2 || row.name[0] != '-') return false;
    return true;
}
static_assert(option_names_are_options());
