/*
 * Sorts the command line in one pass from left to right. Each argument is a file name, a row of
 * OPTION_TABLE or unknown, and the row's kind and effect decide whether it is kept for the encode
 * run, changes the settings or ends the scan. An early end returns through finish with run false;
 * run becomes true only after the whole line is scanned and an input name was found.
 */
#include "wrapper/wrapper_options.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "wrapper/option_table.h"
#include "wrapper/run_lame.h"

namespace {

const OptionRow* find_option(const std::string& argument) {
    for (const OptionRow& row : OPTION_TABLE)
        if (row.name == argument) return &row;
    return nullptr;
}

// An empty argument counts as a name, and so does "-", which stands for a standard stream.
bool is_file_name(const std::string& argument) {
    return argument.empty() || argument[0] != '-' || argument == "-";
}

WrapperCommand finish(int status) {
    WrapperCommand command;
    command.exit_status = status;
    return command;
}

// Effects apply in scan order, so the last of several settings of one field wins.
void apply_effect(WrapperSettings& s, OptionEffect effect, const std::string* value) {
    switch (effect) {
    case OptionEffect::Mp3Input:
        s.mp3_input = true;
        break;
    case OptionEffect::Verbosity1:
        s.verbosity = 1;
        break;
    case OptionEffect::Verbosity2:
        s.verbosity = 2;
        break;
    case OptionEffect::AverageBitrate:
        if (value != nullptr) s.average_bitrate = parse_option_integer(*value);
        break;
    case OptionEffect::MaxBitrate:
        if (value != nullptr) s.max_bitrate = parse_option_integer(*value);
        break;
    case OptionEffect::LameProgram:
        if (value != nullptr) s.lame_program = *value;
        break;
    case OptionEffect::None:
    case OptionEffect::HelpWithBanner:
    case OptionEffect::HelpAlone:
        break;
    }
}

} // namespace

int parse_option_integer(const std::string& text) {
    long value = std::strtol(text.c_str(), nullptr, 0);
    // strtol saturates at the limits of long, so "99999999999" ends as INT_MAX whatever the width
    // of long.
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

std::string derive_output_name(const std::string& input_name) {
    if (input_name == STANDARD_STREAM_NAME) return STANDARD_STREAM_NAME;
    std::string::size_type dot = input_name.rfind('.');
    std::string name = dot == std::string::npos ? input_name : input_name.substr(0, dot);
    return name + ".zlx";
}

WrapperCommand scan_options(const std::vector<std::string>& arguments) {
    WrapperCommand command;
    WrapperSettings& s = command.settings;
    const std::size_t count = arguments.size();

    for (std::size_t i = 0; i < count; ++i) {
        const std::string& argument = arguments[i];
        if (is_file_name(argument)) {
            // The first name is the input and each later one replaces the output: "a b c" reads a
            // and writes c.
            if (!s.input_name)
                s.input_name = argument;
            else
                s.output_name = argument;
            continue;
        }
        const OptionRow* row = find_option(argument);
        if (row == nullptr) {
            // Kept alone: whether a value follows is unknown here, so the next argument is scanned
            // in its own right.
            s.kept_arguments.push_back(argument);
            continue;
        }
        const bool has_next = i + 1 < count;
        if (row->value == OptionValue::Tested && !has_next) {
            run_lame_usage(s.lame_program);
            return finish(1);
        }
        // Null also for an untested option that comes last. The value's own text is not checked,
        // so it may begin with '-'.
        const std::string* value =
            row->value != OptionValue::None && has_next ? &arguments[i + 1] : nullptr;
        if (row->message != nullptr) std::fputs(row->message, stderr);

        switch (row->kind) {
        case OptionKind::Refused:
            return finish(1);
        case OptionKind::Help:
            if (row->effect == OptionEffect::HelpWithBanner) print_banner();
            return finish(run_lame_with(s.lame_program, argument));
        case OptionKind::PassedOn:
            s.kept_arguments.push_back(argument);
            if (value != nullptr) s.kept_arguments.push_back(*value);
            break;
        case OptionKind::Taken:
        case OptionKind::Dropped:
            break;
        }
        apply_effect(s, row->effect, value);
        // Skips the value even of a dropped option: otherwise the 44.1 of "-s 44.1" would be
        // scanned as a file name.
        if (value != nullptr) ++i;
    }

    if (!s.input_name) return finish(run_lame_usage(s.lame_program));
    if (!s.output_name) s.output_name = derive_output_name(*s.input_name);
    command.run = true;
    return command;
}
