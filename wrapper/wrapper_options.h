// The command line of zeltolame: the encoder's own command line, sorted into
// the wrapper's settings and the arguments handed on to the encode run.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct WrapperSettings {
    std::string lame_program = "lame";
    std::optional<std::string> input_name;
    std::optional<std::string> output_name;
    bool mp3_input = false;
    int verbosity = 0;       // 0 all messages, 1 banner only, 2 none
    int average_bitrate = 0; // kbit/s; 0 for none given
    int max_bitrate = 0;     // kbit/s; 0 for none given
    // Arguments handed unchanged to the encode run, in command-line order.
    std::vector<std::string> kept_arguments;
};

// What the scan decided: run the pipeline with `settings`, or end the program
// at once with `exit_status` (any message or encoder run has then happened).
struct WrapperCommand {
    bool run = false;
    int exit_status = 0;
    WrapperSettings settings;
};

// Scans the arguments after the program name. Messages go to standard error;
// usage and help runs use the encoder program named so far (--lamename).
// A completed scan always has an input and an output name.
WrapperCommand scan_options(const std::vector<std::string>& arguments);

// The file name that stands for standard input (as the input) or standard
// output (as the output).
inline constexpr const char* STANDARD_STREAM_NAME = "-";

// The default output name: standard output for standard input, as lame
// does; else the input name cut at its last '.' (searched over the whole
// name, directories included) followed by ".zlx", or the whole name
// followed by ".zlx" when it holds no '.'.
std::string derive_output_name(const std::string& input_name);

// An option value as an integer with automatic base: optional white space and
// sign, then decimal, "0x" hexadecimal or leading-0 octal digits up to the
// first that does not fit; no digits give 0. Values beyond int are clamped.
int parse_option_integer(const std::string& text);
