#include "zlx_decoder/zeltodec_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <zelto/zelto.h>

#include "sample_file/output_file.h"
#include "zlx_decoder/hand_off.h"
#include "zlx_decoder/pipe_wav.h"

namespace {

// Bytes read from the input per piece handed to the decoder.
constexpr std::size_t READ_SIZE = 1 << 16;

// Output frames on their way to the writing thread.
struct OutputBuffer {
    std::vector<std::int16_t> samples;
    bool last = false;
};
constexpr std::size_t OUTPUT_BUFFER_SAMPLES = 1 << 15;

// The writing thread's side: it takes the frames the decoder made and
// writes them, so that the file system's time overlaps the decoding.
struct Writer {
    ItemQueue<OutputBuffer> queue;
    OutputBuffer* filling = nullptr;
    std::thread thread;
    std::atomic<bool> failed{false};
    std::atomic<bool> pipe_closed{false};
};

// The output side of one run.
struct Output {
    const ZlxRun* run = nullptr;
    int channels = 0;
    bool open_tried = false;
    bool failed = false;      // a message was printed; the run ends with 1
    bool write_failed = false;
    bool pipe_closed = false; // the reader of standard output went away
    bool writer_open = false;
    std::FILE* output = nullptr;
    SampleWriter sample_writer;  // the output's samples, once open
    OutputFile output_file;      // a named output: in place only once complete
    bool named_output = false;
    bool wrapped = false;        // a named pipe, written through a stream of its own
    bool flush_each = false;     // a pipe: every piece goes on at once
    std::unique_ptr<Writer> writer; // with three threads or more
    zelto_zlx_decoder* decoder = nullptr;

    OutputFile side_info_output; // -z
    std::FILE* side_info_file = nullptr;
    bool side_info_failed = false;
};

const char* shown_name(const char* name) {
    return std::strcmp(name, "-") == 0 ? "standard input" : name;
}

bool write_failure(Output& o) {
    o.write_failed = true;
    o.pipe_closed = o.pipe_closed || errno == EPIPE;
    return false;
}

// Writes (on whichever thread writes) `count` samples; false after a failure.
bool write_samples(Output& o, const std::int16_t* samples, int count, bool flush) {
    if (sample_write_16(o.sample_writer, samples, count) != ZELTO_OK) return false;
    return !flush || std::fflush(o.output) == 0;
}

void hand_to_writer(Output& o, bool last) {
    Writer& w = *o.writer;
    w.filling->last = last;
    w.queue.publish(w.filling);
    w.filling = last ? nullptr : w.queue.take_free();
}

bool write_frames(Output& o, const std::int16_t* samples, std::size_t frames) {
    if (frames == 0) return true;
    const int count = int(frames * std::size_t(o.channels));
    if (o.writer == nullptr) {
        if (!write_samples(o, samples, count, false)) return write_failure(o);
        return true;
    }
    Writer& w = *o.writer;
    if (w.failed || w.filling == nullptr) {
        o.write_failed = true;
        o.pipe_closed = w.pipe_closed;
        return false;
    }
    w.filling->samples.insert(w.filling->samples.end(), samples, samples + count);
    if (w.filling->samples.size() >= OUTPUT_BUFFER_SAMPLES) hand_to_writer(o, false);
    return true;
}

// On a pipe: what the bytes so far gave goes on now (the latency of a live
// stream is then one piece of its bytes).
bool flush_output(Output& o) {
    if (!o.flush_each || !o.writer_open) return true;
    if (o.writer == nullptr) return std::fflush(o.output) == 0 || write_failure(o);
    if (o.writer->filling != nullptr && !o.writer->filling->samples.empty())
        hand_to_writer(o, false);
    return true;
}

void run_writer(Output& o) {
    Writer& w = *o.writer;
    for (;;) {
        OutputBuffer* buffer = w.queue.take_full();
        if (buffer == nullptr) return;
        const bool last = buffer->last;
        if (!w.failed && !buffer->samples.empty() &&
            !write_samples(o, buffer->samples.data(), int(buffer->samples.size()), o.flush_each)) {
            w.pipe_closed = errno == EPIPE;
            w.failed = true;
        }
        buffer->samples.clear();
        buffer->last = false;
        w.queue.give_free(buffer);
        if (last) return;
    }
}

// Ends the writing thread once it wrote what it was given.
void stop_writer(Output& o) {
    if (o.writer == nullptr || !o.writer->thread.joinable()) return;
    if (o.writer->filling != nullptr) hand_to_writer(o, true);
    o.writer->thread.join();
    if (o.writer->failed) {
        o.write_failed = true;
        o.pipe_closed = o.pipe_closed || o.writer->pipe_closed;
    }
}

// Opens the output for `channels` at `rate`; false after a message.
bool open_output(Output& o, int rate, int channels) {
    const char* name = o.run->output_name;
    o.channels = channels;
    if (std::strcmp(name, "-") == 0) {
        // A pipe takes a header whose sizes say "unknown"; a file the
        // shell opened is finished as any other.
        struct stat st;
        const bool seekable = fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode);
        const int fd = dup(STDOUT_FILENO);
        if (fd >= 0) o.output = seekable ? fdopen(fd, "wb") : open_pipe_wav_stream(fd);
        if (o.output == nullptr && fd >= 0) close(fd);
        o.flush_each = !seekable;
        // A reader that went away ends the run quietly, through a failed write.
        std::signal(SIGPIPE, SIG_IGN);
    } else {
        o.output = output_file_open(o.output_file, name);
        o.named_output = true;
        // A named pipe is written as standard output's pipe is.
        struct stat st;
        if (o.output != nullptr && fstat(fileno(o.output), &st) == 0 &&
            (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
            const int fd = dup(fileno(o.output));
            o.output = fd >= 0 ? open_pipe_wav_stream(fd) : nullptr;
            if (o.output == nullptr && fd >= 0) close(fd);
            o.flush_each = o.wrapped = o.output != nullptr;
        }
    }
    if (o.output == nullptr) {
        std::fprintf(stderr, "Couldn't open \"%s\" for writing\n", name);
        return false;
    }
    // Fewer, larger writes: the output is most of what this program moves.
    if (!o.flush_each) std::setvbuf(o.output, nullptr, _IOFBF, 1 << 16);
    const zelto_status opened =
        sample_writer_open(o.sample_writer, o.output, o.run->output_type, channels, rate, -1);
    if (opened == ZELTO_SAMPLE_HEADER_NOT_WRITTEN) {
        std::fprintf(stderr, "%s Exiting.\n", zelto_strerror(opened));
        return false;
    }
    if (opened != ZELTO_OK) {
        std::fprintf(stderr, "Couldn't open \"%s\" for writing\n", name);
        return false;
    }
    o.writer_open = true;
    if (o.run->threads >= 3) {
        o.writer = std::make_unique<Writer>();
        o.writer->filling = o.writer->queue.take_free();
        // Signals go to the main thread only: the clean-up's registry is changed there.
        CleanupSignalMask previous;
        cleanup_block_signals(previous);
        o.writer->thread = std::thread([&o] { run_writer(o); });
        cleanup_restore_signals(previous);
    }
    return true;
}

// Opens the output once the decoder knows the stream's format (the first
// time only); false when it is not open.
bool ensure_output(Output& o) {
    if (o.open_tried) return o.writer_open;
    zelto_zlx_info info;
    if (zelto_zlx_decoder_get_info(o.decoder, &info) != ZELTO_OK || !info.format_known) return false;
    o.open_tried = true;
    if (!open_output(o, info.rate_hz, info.channels)) o.failed = true;
    return o.writer_open;
}

int take_output(void* context, const std::int16_t* samples, std::size_t frames) {
    auto& o = *static_cast<Output*>(context);
    if (!ensure_output(o)) return 1;
    return write_frames(o, samples, frames) ? 0 : 1;
}

int take_side_info(void* context, const std::uint8_t* bytes, std::size_t count) {
    auto& o = *static_cast<Output*>(context);
    if (!o.side_info_failed && std::fwrite(bytes, 1, count, o.side_info_file) != count)
        o.side_info_failed = true;
    return 0;
}

// Reads the input and decodes it; the decoder's last status.
int decode(Output& o, int fd, bool& read_failed) {
    std::vector<std::uint8_t> bytes(READ_SIZE);
    int status = ZELTO_OK;
    for (;;) {
        const ssize_t got = read(fd, bytes.data(), bytes.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) read_failed = true;
        if (got <= 0) break;
        status = zelto_zlx_decoder_push(o.decoder, bytes.data(), std::size_t(got));
        if (status == ZELTO_OK) ensure_output(o);
        if (status == ZELTO_OK && !flush_output(o)) status = ZELTO_OUTPUT_REFUSED;
        if (status != ZELTO_OK) return status;
    }
    status = zelto_zlx_decoder_finish(o.decoder);
    if (status == ZELTO_OK) ensure_output(o);
    return status;
}

// The message for a status the decoder stopped with (other than the
// callback's refusal, said where it happened).
void report(const ZlxRun& run, int status, bool read_failed) {
    switch (status) {
    case ZELTO_MP3_NO_LAYER3:
        if (read_failed)
            std::fprintf(stderr, "Couldn't read \"%s\"\n", shown_name(run.input_name));
        else
            std::fprintf(stderr, "\"%s\" holds no Layer III frame\n", shown_name(run.input_name));
        break;
    case ZELTO_MP3_DECODER_FAILED: std::fputs("Couldn't start the MPEG audio decoder\n", stderr); break;
    case ZELTO_OUT_OF_MEMORY: std::fputs("Out of memory!\n", stderr); break;
    default: std::fprintf(stderr, "%s\n", zelto_strerror(status)); break;
    }
}

void print_summary(const ZlxRun& run, const zelto_zlx_info& info) {
    const char* name = shown_name(run.input_name);
    if (info.side_info_blocks == 0) {
        std::fprintf(stderr, "\"%s\" carries no Zelto side info: no high band is rebuilt, the low band is written\n",
                     name);
    } else {
        std::fprintf(stderr, "Side info of %ld blocks in %ld frames", info.side_info_blocks,
                     info.mp3_frames);
        if (info.lost_blocks > 0)
            std::fprintf(stderr, ", %ld of them lost (their high band fades out)", info.lost_blocks);
        std::fputc('\n', stderr);
    }
    if (info.gaps > 0)
        std::fprintf(stderr, "Warning: skipped %ld bytes that are no frame, in %ld place%s\n",
                     info.skipped_bytes, info.gaps, info.gaps == 1 ? "" : "s");
}

// Puts the outputs in place (or drops them) and says what went wrong;
// the exit status.
int finish_outputs(Output& o, bool ok) {
    const ZlxRun& run = *o.run;
    stop_writer(o);
    if (o.write_failed) ok = false;
    // Both outputs complete before either replaces a file; a signal waits
    // until both are in place (or neither).
    bool output_ok = ok;
    errno = 0;
    if (o.writer_open) {
        const zelto_status finished = sample_writer_finish(o.sample_writer, !ok);
        if (finished == ZELTO_SAMPLE_FOOTER_NOT_WRITTEN) {
            // The run ends here: nothing more is said and no output is put in place.
            std::fprintf(stderr, "%s Exiting.\n", zelto_strerror(finished));
            output_file_discard(o.output_file);
            output_file_discard(o.side_info_output);
            return 1;
        }
        output_ok = finished == ZELTO_OK && ok;
    }
    if (o.output != nullptr && (!o.named_output || o.wrapped)) {
        if (std::fclose(o.output) != 0) output_ok = false;
        o.output = nullptr;
    } else if (o.output != nullptr && std::fflush(o.output) != 0) {
        output_ok = false;
    }
    if (!output_ok && ok) write_failure(o);
    if (o.side_info_file != nullptr &&
        (std::ferror(o.side_info_file) != 0 || std::fflush(o.side_info_file) != 0))
        o.side_info_failed = true;
    if (output_ok && !o.side_info_failed) {
        CleanupSignalMask previous;
        cleanup_block_signals(previous);
        if (o.named_output && !output_file_commit(o.output_file)) {
            output_ok = false;
            write_failure(o);
        }
        if (output_ok && o.side_info_file != nullptr && !output_file_commit(o.side_info_output))
            o.side_info_failed = true;
        // Once every output is in place the run is done: a signal that comes
        // now stays blocked and is dropped at exit, so the status (0) tells
        // what was left, not when the signal came.
        if (!output_ok || o.side_info_failed) cleanup_restore_signals(previous);
    }
    output_file_discard(o.output_file);
    output_file_discard(o.side_info_output);
    if (o.side_info_failed) {
        std::fprintf(stderr, "Couldn't write \"%s\"\n", run.side_info_name);
        output_ok = false;
    }
    const bool quiet_pipe = o.pipe_closed && std::strcmp(run.output_name, "-") == 0;
    if (o.open_tried && !o.failed) {
        if (o.write_failed && !quiet_pipe)
            std::fprintf(stderr, "Couldn't write \"%s\"\n", run.output_name);
        zelto_zlx_info info;
        if (!o.write_failed && zelto_zlx_decoder_get_info(o.decoder, &info) == ZELTO_OK)
            print_summary(run, info);
    }
    return output_ok ? 0 : 1;
}

} // namespace

int run_zeltodec(const ZlxRun& run) {
    const bool from_stdin = std::strcmp(run.input_name, "-") == 0;
    const int fd = from_stdin ? STDIN_FILENO : open(run.input_name, O_RDONLY);
    if (fd < 0) {
        std::fprintf(stderr, "Couldn't open \"%s\" for reading\n", run.input_name);
        return 1;
    }
    auto output = std::make_unique<Output>();
    Output& o = *output;
    o.run = &run;
    auto finish = [&](int status) {
        zelto_zlx_decoder_destroy(o.decoder);
        o.decoder = nullptr;
        if (!from_stdin) close(fd);
        return status;
    };
    if (run.side_info_name != nullptr) {
        o.side_info_file = output_file_open(o.side_info_output, run.side_info_name);
        if (o.side_info_file == nullptr) {
            std::fprintf(stderr, "Couldn't open \"%s\" for writing\n", run.side_info_name);
            return finish(1);
        }
    }
    zelto_zlx_settings settings;
    zelto_zlx_settings_init(&settings);
    settings.gap_fill = run.gap_fill ? 1 : 0;
    settings.threads = run.threads >= 2 ? 2 : 1;
    // Standard input may be a live stream joined in the middle of a frame;
    // a file starts with its first frame.
    settings.search_first_frame = from_stdin ? 1 : 0;
    if (zelto_zlx_decoder_create(&o.decoder, &settings, take_output, &o) != ZELTO_OK) {
        std::fputs("Out of memory!\n", stderr);
        return finish(1);
    }
    if (o.side_info_file != nullptr) zelto_zlx_decoder_keep_side_info(o.decoder, take_side_info, &o);

    bool read_failed = false;
    const int status = decode(o, fd, read_failed);
    bool ok = status == ZELTO_OK && !o.failed && !o.write_failed;
    if (status != ZELTO_OK && status != ZELTO_OUTPUT_REFUSED && !o.failed) {
        report(run, status, read_failed);
        o.failed = true;
    }
    if (ok && read_failed) {
        // Not the end of the stream: a read failed, and the output would lack its end.
        std::fprintf(stderr, "Couldn't read \"%s\"\n", shown_name(run.input_name));
        o.failed = true;
        ok = false;
    }
    zelto_zlx_info info;
    if (ok && zelto_zlx_decoder_get_info(o.decoder, &info) == ZELTO_OK && info.frames_written == 0) {
        // Every frame lies within the encoder's delay (lame's first frames
        // hold none of the input): no sound of the original is there.
        std::fprintf(stderr, "\"%s\" holds no MPEG audio frame past the encoder's delay\n",
                     shown_name(run.input_name));
        o.failed = true;
        ok = false;
    }
    return finish(finish_outputs(o, ok));
}
