/*
 * Turns the command line into a CodecSettings and runs the encoder or the decoder with it.
 * codec_tool_main first calls parse_codec_command_line, which pulls items from scan_next until
 * none is left. Only if the result has run set does run_codec_command get the settings; otherwise
 * exit_status is returned at once. The settings hold argv's own pointers, so argv must outlive the
 * run.
 */
#include "codec_tool/command_line.h"

#include <cstdlib>

#include "codec_tool/argument_scan.h"
#include "encoder/encode_file.h"
#include "side_info/decode_file.h"

namespace {

// Serves as a printf format whose single %s takes the program name, so a literal percent sign
// added here must be doubled.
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

enum Option { OutputS32, OutputS16, OutputULaw, Decode, Encode, Band, Help, Resample, NoResample };

// Compared in this order; a match is the whole argument, and any other
// argument is a name.
constexpr OptionRule OPTIONS[] = {
    {"-l", OutputS32, false}, {"-w", OutputS16, false}, {"-u", OutputULaw, false},
    {"-d", Decode, false},    {"-e", Encode, false},    {"-b", Band, true},
    {"-h", Help, false},      {"-r", Resample, false},  {"-R", NoResample, false},
};
// The limit of 3 must match the slots of the names array in parse_codec_command_line, which is
// indexed by name_index without a check.
constexpr ScanRules RULES = {OPTIONS, 3, false};

CodecCommand finish(int status) {
    CodecCommand command;
    command.exit_status = status;
    return command;
}

} // namespace

CodecCommand parse_codec_command_line(int argc, const char* const* argv, std::FILE* out,
                                      std::FILE* err) {
    // With argc 0 there is no argv[0] to read; the scan then yields Done at once and the missing
    // names are reported.
    ArgumentScan scan{argc, argv, argc > 0 ? argv[0] : "zeltocodec", err};
    CodecCommand command;
    CodecSettings& s = command.settings;
    for (ScanItem item = scan_next(scan, RULES); item.step != ScanStep::Done;
         item = scan_next(scan, RULES)) {
        // finish builds a fresh command, so settings gathered before the error are dropped and run
        // stays false.
        if (item.step == ScanStep::Failed) return finish(1);
        if (item.step == ScanStep::Name) {
            const char** names[] = {&s.iName, &s.oName, &s.ztName};
            *names[item.name_index] = item.text;
            continue;
        }
        // Options apply in the order given and the last one wins: "-d -e" encodes.
        switch (item.id) {
        case OutputS32: s.output_type = WAV_S32; break;
        case OutputS16: s.output_type = WAV_S16; break;
        case OutputULaw: s.output_type = WAV_ULAW; break;
        case Decode: s.decode = true; break;
        case Encode: s.decode = false; break;
        case Resample: s.resample_mode = 1; break;
        case NoResample: s.resample_mode = 2; break;
        // Ends the scan with status 0, so later arguments are not checked, while an error before
        // "-h" has already returned 1.
        case Help:
            std::fprintf(out, USAGE_TEXT, scan.program);
            return finish(0);
        case Band:
            // atoi's rules: leading space, optional sign, digits; anything else gives 0.
            s.first_band = static_cast<int>(std::strtol(item.value, nullptr, 10));
            break;
        }
    }
    // Names fill the slots in order, so a set oName implies a set iName and one test covers both.
    if (s.oName == nullptr) {
        report_names_missing(scan);
        return finish(1);
    }
    command.run = true;
    return command;
}

int run_codec_command(const CodecSettings& s) {
    if (s.decode) return decode_file(s.iName, s.oName, s.ztName, s.output_type, true) == 0 ? 0 : 1;
    // The encoder returns the low-band rate; an exit status keeps only 8 bits of it.
    const EncodeResult result =
        encode_file(s.iName, s.oName, s.ztName, s.output_type, s.resample_mode, s.first_band, true);
    if (result.low_band_status != ZELTO_OK)
        std::fprintf(stderr, "%s Exiting.\n", zelto_strerror(result.low_band_status));
    // Reduced to 0 or 1 because a rate would mislead as a status: the low 8 bits of 32000 are 0,
    // those of 44100 are 68.
    return result.rate > 0 ? 0 : 1;
}

int codec_tool_main(int argc, const char* const* argv) {
    CodecCommand command = parse_codec_command_line(argc, argv, stdout, stderr);
    if (!command.run) return command.exit_status;
    return run_codec_command(command.settings);
}
