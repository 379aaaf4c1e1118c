#include "codec_tool/command_line.h"

#include <cstdlib>
#include <cstring>

#include "encoder/encode_file.h"
#include "side_info/decode_file.h"

namespace {

const char* const USAGE_TEXT =
    "The Zelto audio extender, version 0.1\n"
    "\n"
    "Usage:\n"
    "%s [options] iName oName [ztName]\n"
    "\n"
    "-e\tEncode a PCM to Zelto+PCM files\n"
    "-d\tDecode Zelto+PCM files to PCM\n"
    "-r\tResample source data to 32 kHz\n"
    "-R\tDon't resample source data to 32 kHz (default)\n"
    "-u\tWrite 8-bit ULAW AU format (NOT recommended)\n"
    "-w\tWrite 16-bit WAV format (default)\n"
    "-l\tWrite 32-bit WAV format\n"
    "-b band\tLow band for full-rate encoding (-1=half, 0..7=full)\n"
    "-h\tThis help page\n"
    "iName\tInput file name\n"
    "oName\tOutput file name\n"
    "ztName\tZelto file name. If omitted, standard output/input is\n"
    "\tused for encoding/decoding respectively.\n"
    "\n";

enum class Option { OutputS32, OutputS16, OutputULaw, Decode, Encode, Band, Help, Resample, NoResample };

struct OptionEntry {
    const char* text;
    Option option;
};

// Compared in this order; a match is the whole argument.
constexpr OptionEntry OPTIONS[] = {
    {"-l", Option::OutputS32}, {"-w", Option::OutputS16}, {"-u", Option::OutputULaw},
    {"-d", Option::Decode},    {"-e", Option::Encode},    {"-b", Option::Band},
    {"-h", Option::Help},      {"-r", Option::Resample},  {"-R", Option::NoResample},
};

const OptionEntry* find_option(const char* argument) {
    for (const OptionEntry& entry : OPTIONS)
        if (std::strcmp(argument, entry.text) == 0) return &entry;
    return nullptr;
}

CodecCommand finish(int status) {
    CodecCommand command;
    command.exit_status = status;
    return command;
}

} // namespace

CodecCommand parse_codec_command_line(int argc, const char* const* argv, std::FILE* out,
                                      std::FILE* err) {
    const char* program = argc > 0 ? argv[0] : "zeltocodec";
    CodecCommand command;
    CodecSettings& s = command.settings;
    int names = 0;
    for (int i = 1; i < argc; ++i) {
        const OptionEntry* entry = find_option(argv[i]);
        if (entry == nullptr) {
            if (names == 0) s.iName = argv[i];
            else if (names == 1) s.oName = argv[i];
            else if (names == 2) s.ztName = argv[i];
            else {
                std::fprintf(err, "%s: File name \"%s\" extraneous\n", program, argv[i]);
                return finish(1);
            }
            ++names;
            continue;
        }
        switch (entry->option) {
        case Option::OutputS32: s.output_type = WAV_S32; break;
        case Option::OutputS16: s.output_type = WAV_S16; break;
        case Option::OutputULaw: s.output_type = WAV_ULAW; break;
        case Option::Decode: s.decode = true; break;
        case Option::Encode: s.decode = false; break;
        case Option::Resample: s.resample_mode = 1; break;
        case Option::NoResample: s.resample_mode = 2; break;
        case Option::Help:
            std::fprintf(out, USAGE_TEXT, program);
            return finish(0);
        case Option::Band:
            if (i + 1 >= argc) {
                std::fprintf(err, "A value must follow option \"%s\"\n", argv[i]);
                return finish(1);
            }
            // atoi's rules: leading space, optional sign, digits; anything else gives 0.
            s.first_band = static_cast<int>(std::strtol(argv[++i], nullptr, 10));
            break;
        }
    }
    if (s.oName == nullptr) {
        std::fprintf(err,
                     "%s: You have to define both an input and output name.\n"
                     "\tTry option \"-h\" for details.\n",
                     program);
        return finish(1);
    }
    command.run = true;
    return command;
}

int run_codec_command(const CodecSettings& s) {
    if (s.decode) return decode_file(s.iName, s.oName, s.ztName, s.output_type) == 0 ? 0 : 1;
    // The encoder returns the low-band rate; an exit status keeps only 8 bits of it.
    const EncodeResult result =
        encode_file(s.iName, s.oName, s.ztName, s.output_type, s.resample_mode, s.first_band);
    if (result.low_band_status != SAMPLE_OK)
        std::fprintf(stderr, "%s Exiting.\n", sample_status_text(result.low_band_status));
    return result.rate > 0 ? 0 : 1;
}

int codec_tool_main(int argc, const char* const* argv) {
    CodecCommand command = parse_codec_command_line(argc, argv, stdout, stderr);
    if (!command.run) return command.exit_status;
    return run_codec_command(command.settings);
}
