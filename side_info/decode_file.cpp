#include "side_info/decode_file.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "sample_file/output_file.h"
#include "sample_file/same_file.h"
#include "side_info/band_params.h"
#include "side_info/side_info_reader.h"
#include "side_info/stream_decoder.h"

namespace {

struct DecoderFiles {
    std::FILE* input = nullptr;
    std::FILE* side_info = nullptr;
    // Written under a temporary name and put in place only when complete.
    OutputFile output_file;
    std::FILE* output = nullptr;
    bool writer_open = false;
    bool write_failed = false;
    bool ended = false; // the run ended after its last message (a header or trailer not written)
    SampleReader reader;
    SampleWriter writer;
};

const char* coding_name(int32_t bits) {
    return bits < 0 ? " u-law" : "linear";
}

// True when `name` is an existing regular file that is the very file `open`
// reads from: opening it for writing would truncate the input.
bool is_same_file(std::FILE* open, const char* name) {
    return is_regular_file(name) && is_open_file(open, name);
}

// Opens the three files and the sample reader and writer. Returns false after
// a message; whatever was opened is left in `files` for the clean-up.
bool open_files(DecoderFiles& files, const char* iName, const char* oName, const char* ztName,
                SampleFileType output_type, int32_t& channels, int32_t& output_rate,
                bool& half_rate) {
    files.input = std::fopen(iName, "rb");
    if (files.input == nullptr) {
        std::fprintf(stderr, "Couldn't open \"%s\" for reading\n", iName);
        return false;
    }
    const SampleInfo* in_info = &files.reader.info;
    if (sample_reader_open(files.reader, files.input) != ZELTO_OK) {
        std::fputs("Couldn't read sample header\n", stderr);
        return false;
    }
    const int32_t rate = in_info->rate;
    const int32_t bits = in_info->bits;
    channels = in_info->channels;
    // A RIFF WAVE file whose chunks end before its format chunk is accepted
    // with no channels: nothing could be written from it.
    if (channels < 1) {
        std::fputs("Couldn't read sample header.\n", stderr);
        return false;
    }
    if (channels > MAX_CHANNELS) {
        std::fputs("must not have more than 2 channels ", stderr);
        return false;
    }
    // No sound has such a rate, and twice a negative one overflows.
    if (!stream_decoder_rate_ok(rate)) {
        std::fprintf(stderr, "Sample rate %d is not between 1 and %d Hz\n", rate,
                     STREAM_DECODER_MAX_RATE_HZ);
        return false;
    }
    half_rate = rate <= HALF_RATE_LIMIT_HZ;
    output_rate = half_rate ? 2 * rate : rate;

    if (ztName != nullptr) {
        files.side_info = std::fopen(ztName, "rb");
        if (files.side_info == nullptr) {
            std::fprintf(stderr, "Couldn't open \"%s\" for reading\n", ztName);
            return false;
        }
    } else {
        files.side_info = stdin;
    }

    const char* clash = nullptr;
    if (is_same_file(files.input, oName))
        clash = iName;
    else if (is_same_file(files.side_info, oName))
        clash = ztName != nullptr ? ztName : "standard input";
    if (clash != nullptr) {
        std::fprintf(stderr, "Output file \"%s\" is the same file as \"%s\"\n", oName, clash);
        return false;
    }

    files.output = output_file_open(files.output_file, oName);
    if (files.output == nullptr) {
        std::fprintf(stderr, "Couldn't open \"%s\" for writing\n", oName);
        return false;
    }
    const zelto_status writer_status =
        sample_writer_open(files.writer, files.output, output_type, channels, output_rate, -1);
    if (writer_status == ZELTO_SAMPLE_HEADER_NOT_WRITTEN) {
        std::fprintf(stderr, "%s Exiting.\n", zelto_strerror(writer_status));
        return false;
    }
    if (writer_status != ZELTO_OK) {
        std::fprintf(stderr, "Couldn't open \"%s\" for writing\n", oName);
        return false;
    }
    const SampleInfo* out_info = &files.writer.info;
    files.writer_open = true;

    std::fprintf(stderr, " Input file is %d %s bits @ %d Hz\n", std::abs(bits), coding_name(bits),
                 rate);
    std::fprintf(stderr, "Output file is %d %s bits @ %d Hz\n", std::abs(out_info->bits),
                 coding_name(out_info->bits), out_info->rate);
    std::fprintf(stderr, "%d audio channel%s\n", channels, channels == 1 ? "" : "s");
    return true;
}

// Every block reads its packet from the side-info file; one refused (or
// the file's end) is said once per block.
int read_packet(void* context, BandParams& params) {
    return read_side_info(static_cast<std::FILE*>(context), params) == 0 ? STREAM_PACKET_READ
                                                                          : STREAM_PACKET_REFUSED;
}

void report_failed_block(void*) {
    std::fputs("Cannot read auxilliary data\n", stderr);
}

// Samples read per call: one chunk of the decoder.
constexpr int READ_SAMPLES = 2 * STREAM_DECODER_CHUNK * MAX_CHANNELS;

bool write_samples(void* context, const int16_t* samples, int count) {
    auto* files = static_cast<DecoderFiles*>(context);
    if (sample_write_16(files->writer, samples, count) == ZELTO_OK) return true;
    files->write_failed = true;
    return false;
}

// Feeds the whole low band to the decoder; a read that comes back short ends the data.
void run_frames(StreamDecoder& decoder, SampleReader& reader) {
    int16_t samples[READ_SAMPLES];
    for (;;) {
        const int got = sample_read_16(reader, samples, READ_SAMPLES);
        if (!stream_decoder_push(decoder, samples, got)) return;
        if (got < READ_SAMPLES) break;
    }
    stream_decoder_finish(decoder);
}

// Closes what is open. Returns false when the output turned out broken.
bool close_files(DecoderFiles& files, bool ends_the_run) {
    bool output_ok = true;
    if (files.output != nullptr) {
        if (files.writer_open) {
            const zelto_status finished = sample_writer_finish(files.writer, files.write_failed);
            if (finished == ZELTO_SAMPLE_FOOTER_NOT_WRITTEN) {
                std::fprintf(stderr, "%s Exiting.\n", zelto_strerror(finished));
                files.ended = true;
            }
            output_ok = finished == ZELTO_OK;
        }
        if (output_ok && files.writer_open) {
            // At the end of the run, a signal that comes once the output is
            // in place stays blocked until exit.
            CleanupSignalMask previous;
            cleanup_block_signals(previous);
            output_ok = output_file_commit(files.output_file);
            if (!output_ok || !ends_the_run) cleanup_restore_signals(previous);
        } else {
            output_file_discard(files.output_file);
        }
    }
    if (files.input != nullptr) std::fclose(files.input);
    if (files.side_info != nullptr) std::fclose(files.side_info);
    return output_ok;
}

} // namespace

int decode_file(const char* iName, const char* oName, const char* ztName,
                SampleFileType output_type, bool ends_the_run) {
    std::fputs("Decode\n", stderr);

    // About 60 kB of filter state and buffers: on the heap, so a decode needs no large stack.
    auto* decoder = new (std::nothrow) StreamDecoder;
    if (decoder == nullptr) {
        std::fputs("Out of memory!\n", stderr);
        return 1;
    }
    // The delay line is made before any file is opened; its rate and
    // channels are set once the low band's header is known.
    StreamDecoderConfig config;
    config.low_rate_hz = 1;
    config.channels = 1;
    if (!stream_decoder_init(*decoder, config)) {
        std::fputs("Out of memory!\n", stderr);
        delete decoder;
        return 1;
    }

    DecoderFiles files;
    int32_t channels = 0;
    int32_t output_rate = 0;
    bool half_rate = false;
    const bool opened =
        open_files(files, iName, oName, ztName, output_type, channels, output_rate, half_rate);
    if (opened) {
        config.channels = channels;
        config.low_rate_hz = half_rate ? output_rate / 2 : output_rate;
        config.read_packet = read_packet;
        config.read_context = files.side_info;
        config.failed_block = report_failed_block;
        config.write = write_samples;
        config.write_context = &files;
        if (stream_decoder_init(*decoder, config)) {
            run_frames(*decoder, files.reader);
        } else {
            std::fputs("Out of memory!\n", stderr);
            files.write_failed = true;
        }
    }

    stream_decoder_destroy(*decoder);
    delete decoder;
    const bool output_ok = close_files(files, ends_the_run);
    if (opened && !output_ok) {
        if (!files.ended) std::fprintf(stderr, "Couldn't write \"%s\"\n", oName);
        return 1;
    }
    return opened ? 0 : 1;
}
