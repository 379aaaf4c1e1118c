#include "zlx_decoder/zlx_pipeline.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "encoder/band_lowpass.h"
#include "encoder/halfband.h"
#include "sample_file/output_file.h"
#include "side_info/stream_decoder.h"
#include "zlx_decoder/extract_side_info.h"
#include "zlx_decoder/frame_sync.h"
#include "zlx_decoder/gap_fill.h"
#include "zlx_decoder/hand_off.h"
#include "zlx_decoder/lame_header.h"
#include "zlx_decoder/mpeg_decoder.h"
#include "zlx_decoder/pipe_wav.h"

namespace {

// The delays of the chain. lame puts 576 samples before the input, and an
// MPEG audio decoder's synthesis adds 529 (both at the low band's rate).
constexpr long LAME_ENCODER_DELAY = 576;
constexpr long MPEG_DECODER_DELAY = 529;
// The Zelto encoder's low band, in output frames: the half-band splitter's
// lag in analysed frames, less the one its decimation skips; the full-rate
// low-pass's.
constexpr long HALF_RATE_SPLIT_DELAY = HALFBAND_DELAY - 1;
constexpr long FULL_RATE_SPLIT_DELAY = BAND_LOWPASS_DELAY;
// The decoder's: the low-band interpolator 67 output frames, the full-rate
// delay line 68.
constexpr long HALF_RATE_DECODER_DELAY = 67;
constexpr long FULL_RATE_DECODER_DELAY = 68;
// Low-band frames of silence pushed at the end, so that the last decoded
// samples come out of the decoder's filters.
constexpr int HALF_RATE_FLUSH = 34;
constexpr int FULL_RATE_FLUSH = 68;

// Frames of MPEG audio per queued item.
constexpr int ITEM_FRAMES = 8;
// Output frames past the end of the side info held back in case more side
// info follows (without a header frame the end is known only then).
constexpr long HOLD_FRAMES = 16384;

// What the first frames tell.
struct StreamFacts {
    int rate_hz = 0;
    int channels = 0;
    int samples_per_frame = 0;
    bool has_header = false;
    LameHeader header;
};

// One hand-over from the MPEG side to the decoder side.
struct WorkItem {
    std::vector<double> low;           // low band at the output rate, MAX_CHANNELS per frame
    std::vector<std::uint8_t> entries; // side-info entries of the blocks before the low band's end
    long covered_frames = 0;  // untrimmed output frames the side info's packets reach, so far
    int block_frames = 576;   // output frames per block
    bool last = false;
};

// The side-info stream as the decoder core reads it: a byte queue filled
// from the items, read through a stdio stream.
struct ByteQueue {
    std::vector<std::uint8_t> bytes;
    std::size_t read = 0;
    bool ended = false;
};

ssize_t queue_read(void* cookie, char* buffer, size_t size) {
    auto& q = *static_cast<ByteQueue*>(cookie);
    const std::size_t count = std::min(size, q.bytes.size() - q.read);
    std::memcpy(buffer, q.bytes.data() + q.read, count);
    q.read += count;
    if (q.read == q.bytes.size()) {
        q.bytes.clear();
        q.read = 0;
    }
    return ssize_t(count);
}

// Output frames on their way to the writing thread.
struct OutputBuffer {
    std::vector<std::int16_t> samples;
    bool last = false;
};
constexpr std::size_t OUTPUT_BUFFER_SAMPLES = 1 << 15;

// The writing thread's side: it takes the frames the decoder made and
// writes them, so that the file system's time overlaps the synthesis.
struct Writer {
    ItemQueue<OutputBuffer> queue;
    OutputBuffer* filling = nullptr;
    std::thread thread;
    std::atomic<bool> failed{false};
    std::atomic<bool> pipe_closed{false};
};

// The decoder side: the core, the trimming and the output file.
struct Consumer {
    const ZlxRun* run = nullptr;
    StreamFacts facts;
    bool started = false;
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
    std::unique_ptr<StreamDecoder> decoder;
    std::unique_ptr<GapFillState> gap_fill; // unless --no-gap-fill
    ByteQueue queue;
    std::FILE* side_info = nullptr;

    long trim = 0;          // untrimmed output frames dropped at the start
    long long limit = -1;   // untrimmed end from the header frame; -1 none
    bool any_packet = false;
    long long covered = 0;  // untrimmed output frames reached by packets
    int block_frames = 576;
    long long position = 0; // untrimmed output frames so far
    long long written = 0;  // output frames written
    std::unique_ptr<Writer> writer; // with three threads or more
    std::vector<std::int16_t> held; // output frames past the side info, kept back
    long long held_from = 0;
};

bool write_failure(Consumer& c) {
    c.write_failed = true;
    c.pipe_closed = c.pipe_closed || errno == EPIPE;
    return false;
}

// Writes (on whichever thread writes) `count` samples; false after a failure.
// A pipe's frames go on at once.
bool write_samples(Consumer& c, const std::int16_t* samples, int count, bool flush) {
    if (sample_write_16(c.sample_writer, samples, count) != ZELTO_OK) return false;
    return !flush || std::fflush(c.output) == 0;
}

void hand_to_writer(Consumer& c, bool last) {
    Writer& w = *c.writer;
    w.filling->last = last;
    w.queue.publish(w.filling);
    w.filling = last ? nullptr : w.queue.take_free();
}

bool write_frames(Consumer& c, const std::int16_t* samples, long frames) {
    if (frames <= 0) return true;
    const int count = int(frames * c.facts.channels);
    c.written += frames;
    if (c.writer == nullptr) {
        if (!write_samples(c, samples, count, false)) return write_failure(c);
        return true;
    }
    Writer& w = *c.writer;
    if (w.failed || w.filling == nullptr) {
        c.write_failed = true;
        c.pipe_closed = w.pipe_closed;
        return false;
    }
    w.filling->samples.insert(w.filling->samples.end(), samples, samples + count);
    if (w.filling->samples.size() >= OUTPUT_BUFFER_SAMPLES) hand_to_writer(c, false);
    return true;
}

// On a pipe: what the frames taken so far gave goes on now (the latency of a
// live stream is then one hand-over of frames).
bool flush_output(Consumer& c) {
    if (!c.flush_each) return true;
    if (c.writer == nullptr) return std::fflush(c.output) == 0 || write_failure(c);
    if (c.writer->filling != nullptr && !c.writer->filling->samples.empty())
        hand_to_writer(c, false);
    return true;
}

void run_writer(Consumer& c) {
    Writer& w = *c.writer;
    for (;;) {
        OutputBuffer* buffer = w.queue.take_full();
        if (buffer == nullptr) return;
        const bool last = buffer->last;
        if (!w.failed && !buffer->samples.empty() &&
            !write_samples(c, buffer->samples.data(), int(buffer->samples.size()), c.flush_each)) {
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
void stop_writer(Consumer& c) {
    if (c.writer == nullptr || !c.writer->thread.joinable()) return;
    if (c.writer->filling != nullptr) hand_to_writer(c, true);
    c.writer->thread.join();
    if (c.writer->failed) {
        c.write_failed = true;
        c.pipe_closed = c.pipe_closed || c.writer->pipe_closed;
    }
}

// Where output must end for now (untrimmed): the header frame's length, or
// less than one block past the side info's end.
long long current_end(const Consumer& c) {
    if (c.limit >= 0) return c.limit;
    if (!c.any_packet) return -1;
    return c.trim + c.covered + c.block_frames - 1;
}

// Sends the held frames the side info now reaches.
bool release_held(Consumer& c, bool all) {
    if (c.held.empty()) return true;
    const int ch = c.facts.channels;
    const long long end = current_end(c);
    long long frames = (long long)c.held.size() / ch;
    if (!all && end >= 0) frames = std::min(frames, std::max(0LL, end - c.held_from));
    // Kept back too long: the side info did not end here after all.
    const long long over = (long long)c.held.size() / ch - frames - HOLD_FRAMES;
    if (over > 0) frames += over;
    if (frames == 0) return true;
    if (!write_frames(c, c.held.data(), long(frames))) return false;
    c.held.erase(c.held.begin(), c.held.begin() + frames * ch);
    c.held_from += frames;
    return true;
}

bool core_write(void* context, const std::int16_t* samples, int count) {
    auto& c = *static_cast<Consumer*>(context);
    const int ch = c.facts.channels;
    long frames = count / ch;
    long long start = c.position;
    c.position += frames;
    // The chain's delay at the start.
    if (start < c.trim) {
        const long skip = long(std::min<long long>(frames, c.trim - start));
        samples += skip * ch;
        frames -= skip;
        start += skip;
    }
    if (c.limit >= 0 && start + frames > c.limit)
        frames = long(std::max<long long>(0, c.limit - start));
    if (frames == 0) return true;
    if (!release_held(c, false)) return false;
    const long long end = c.limit >= 0 ? -1 : current_end(c);
    long direct = frames;
    if (!c.held.empty()) {
        direct = 0;
    } else if (end >= 0 && start + frames > end) {
        direct = long(std::max<long long>(0, end - start));
    }
    if (!write_frames(c, samples, direct)) return false;
    if (direct < frames) {
        if (c.held.empty()) c.held_from = start + direct;
        c.held.insert(c.held.end(), samples + direct * ch, samples + frames * ch);
        return release_held(c, false);
    }
    return true;
}

// Opens the output once the stream's format is known.
bool open_output(Consumer& c, int output_rate) {
    const char* name = c.run->output_name;
    if (std::strcmp(name, "-") == 0) {
        // A pipe takes a header whose sizes say "unknown"; a file the
        // shell opened is finished as any other.
        struct stat st;
        const bool seekable = fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode);
        const int fd = dup(STDOUT_FILENO);
        if (fd >= 0) c.output = seekable ? fdopen(fd, "wb") : open_pipe_wav_stream(fd);
        if (c.output == nullptr && fd >= 0) close(fd);
        c.flush_each = !seekable;
        // A reader that went away ends the run quietly, through a failed write.
        std::signal(SIGPIPE, SIG_IGN);
    } else {
        c.output = output_file_open(c.output_file, name);
        c.named_output = true;
        // A named pipe is written as standard output's pipe is.
        struct stat st;
        if (c.output != nullptr && fstat(fileno(c.output), &st) == 0 &&
            (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
            const int fd = dup(fileno(c.output));
            c.output = fd >= 0 ? open_pipe_wav_stream(fd) : nullptr;
            if (c.output == nullptr && fd >= 0) close(fd);
            c.flush_each = c.wrapped = c.output != nullptr;
        }
    }
    if (c.output == nullptr) {
        std::fprintf(stderr, "Couldn't open \"%s\" for writing\n", name);
        return false;
    }
    // Fewer, larger writes: the output is most of what this program moves.
    if (!c.flush_each) std::setvbuf(c.output, nullptr, _IOFBF, 1 << 16);
    const zelto_status opened = sample_writer_open(c.sample_writer, c.output, c.run->output_type,
                                                   c.facts.channels, output_rate, -1);
    if (opened == ZELTO_SAMPLE_HEADER_NOT_WRITTEN) {
        std::fprintf(stderr, "%s Exiting.\n", zelto_strerror(opened));
        return false;
    }
    if (opened != ZELTO_OK) {
        std::fprintf(stderr, "Couldn't open \"%s\" for writing\n", name);
        return false;
    }
    c.writer_open = true;
    return true;
}

bool start_consumer(Consumer& c) {
    const StreamFacts& f = c.facts;
    if (!stream_decoder_rate_ok(f.rate_hz)) {
        std::fprintf(stderr, "Sample rate %d is not supported\n", f.rate_hz);
        return false;
    }
    const bool half_rate = f.rate_hz <= HALF_RATE_LIMIT_HZ;
    const int output_rate = half_rate ? 2 * f.rate_hz : f.rate_hz;
    const bool header_timing = f.has_header && f.header.has_delay;
    c.trim = zlx_chain_delay(half_rate, header_timing ? f.header.delay : -1);
    if (header_timing && f.header.frames >= 0) {
        const long long low = (long long)f.header.frames * f.samples_per_frame - f.header.delay -
                              f.header.padding;
        c.limit = c.trim + std::max(0LL, low) * (half_rate ? 2 : 1);
    }

    cookie_io_functions_t functions{queue_read, nullptr, nullptr, nullptr};
    c.side_info = fopencookie(&c.queue, "rb", functions);
    c.decoder.reset(new (std::nothrow) StreamDecoder);
    StreamDecoderConfig config;
    config.channels = f.channels;
    config.low_rate_hz = f.rate_hz;
    config.side_info = c.side_info;
    config.report_failed_blocks = false;
    config.fit_channels = true;
    if (c.run->gap_fill) {
        c.gap_fill.reset(new (std::nothrow) GapFillState);
        if (c.gap_fill == nullptr) {
            std::fputs("Out of memory!\n", stderr);
            return false;
        }
        gap_fill_reset(*c.gap_fill, f.channels, output_rate);
        config.fill = gap_fill_hook;
        config.fill_context = c.gap_fill.get();
    }
    config.write = core_write;
    config.write_context = &c;
    if (c.side_info == nullptr || c.decoder == nullptr ||
        !stream_decoder_init(*c.decoder, config)) {
        std::fputs("Out of memory!\n", stderr);
        return false;
    }
    if (!open_output(c, output_rate)) return false;
    if (c.run->threads >= 3) {
        c.writer = std::make_unique<Writer>();
        c.writer->filling = c.writer->queue.take_free();
        CleanupSignalMask previous;
        cleanup_block_signals(previous);
        c.writer->thread = std::thread([&c] { run_writer(c); });
        cleanup_restore_signals(previous);
    }
    return true;
}

// Takes one item; false once the run cannot go on.
bool consume(Consumer& c, const WorkItem& item) {
    if (!c.started) {
        c.started = true;
        if (!start_consumer(c)) {
            c.failed = true;
            return false;
        }
    }
    c.queue.bytes.insert(c.queue.bytes.end(), item.entries.begin(), item.entries.end());
    if (item.covered_frames > 0) {
        c.any_packet = true;
        c.covered = item.covered_frames;
    }
    c.block_frames = item.block_frames;
    const auto* frames = reinterpret_cast<const double(*)[MAX_CHANNELS]>(item.low.data());
    bool ok = stream_decoder_push_low(*c.decoder, frames, int(item.low.size() / MAX_CHANNELS));
    if (ok && item.last) {
        c.queue.ended = true;
        // What is still held after this lies past the end of the side info: dropped.
        ok = stream_decoder_finish_low(*c.decoder) && release_held(c, false);
    }
    if (ok) ok = flush_output(c);
    return ok;
}

// The MPEG side: reads the frames, decodes them, takes their side info out.
struct Producer {
    const ZlxRun* run = nullptr;
    FrameWalker walker;
    SideInfoExtractor extractor;
    MpegDecoder mpeg;
    // The low band's own path runs here, beside the MPEG decoding.
    std::unique_ptr<LowBandStage> low_stage;
    std::vector<std::int16_t> decoded; // low band not yet handed on
    long long handed_frames = 0;       // low-band frames handed on
    OutputFile side_info_output; // -z
    std::FILE* side_info_file = nullptr;
    bool side_info_failed = false;
    // Entries of the blocks after the last packet found, held back from the
    // kept stream until a packet follows them: a fill-only tail is no part
    // of the side info, so the kept stream ends where the encoder's ended.
    std::vector<std::uint8_t> held_side_info;
    StreamFacts facts;
};

// Writes the entries from `from` on to the kept side-info stream (-z),
// holding back the trailing lost blocks' entries.
void write_side_info(Producer& p, const std::vector<std::uint8_t>& entries, std::size_t from) {
    if (p.side_info_file == nullptr || p.side_info_failed || from >= entries.size()) return;
    std::vector<std::uint8_t>& held = p.held_side_info;
    held.insert(held.end(), entries.begin() + std::ptrdiff_t(from), entries.end());
    const std::size_t trailing = std::min(p.extractor.splitter.trailing_bytes, held.size());
    const std::size_t ready = held.size() - trailing;
    if (ready == 0) return;
    if (std::fwrite(held.data(), 1, ready, p.side_info_file) != ready) p.side_info_failed = true;
    held.erase(held.begin(), held.begin() + std::ptrdiff_t(ready));
}

bool take_low(void* context, const double (*frames)[MAX_CHANNELS], int count) {
    auto& item = *static_cast<WorkItem*>(context);
    const std::size_t at = item.low.size();
    item.low.resize(at + std::size_t(count) * MAX_CHANNELS);
    std::memcpy(item.low.data() + at, frames, std::size_t(count) * sizeof *frames);
    return true;
}

// Moves the decoded low band the side info now reaches (or all of it at
// the end) through the low-band stage into `item`.
void hand_on(Producer& p, WorkItem& item, bool all) {
    const int ch = p.facts.channels;
    const long long split_frames = p.extractor.frames - 1;
    long long frames = (long long)p.decoded.size() / ch;
    if (!all) {
        const long long allowed = split_frames * p.facts.samples_per_frame - p.handed_frames;
        frames = std::min(frames, std::max(0LL, allowed));
    }
    low_band_stage_push(*p.low_stage, p.decoded.data(), int(frames * ch), take_low, &item);
    p.decoded.erase(p.decoded.begin(), p.decoded.begin() + frames * ch);
    if (all) {
        // Silence after the end, so that the last samples come out of the filters.
        const bool half_rate = p.facts.rate_hz <= HALF_RATE_LIMIT_HZ;
        const std::vector<std::int16_t> silence(
            std::size_t((half_rate ? HALF_RATE_FLUSH : FULL_RATE_FLUSH) * ch), 0);
        low_band_stage_push(*p.low_stage, silence.data(), int(silence.size()), take_low, &item);
        low_band_stage_finish(*p.low_stage, take_low, &item);
    }
    p.handed_frames += frames;
    const PacketSplitter& s = p.extractor.splitter;
    const bool half_rate = p.facts.rate_hz <= HALF_RATE_LIMIT_HZ;
    item.block_frames = p.facts.samples_per_frame * (half_rate ? 2 : 1) / s.packets_per_frame;
    item.covered_frames = s.real_blocks * item.block_frames;
}

} // namespace

long zlx_chain_delay(bool half_rate, long header_delay) {
    if (half_rate) {
        // A header's delay holds the splitter's 41.5 low-band samples as 42.
        if (header_delay >= 0)
            return 2 * (header_delay + MPEG_DECODER_DELAY) - 1 + HALF_RATE_DECODER_DELAY;
        return 2 * (LAME_ENCODER_DELAY + MPEG_DECODER_DELAY) + HALF_RATE_SPLIT_DELAY +
               HALF_RATE_DECODER_DELAY;
    }
    if (header_delay >= 0) return header_delay + MPEG_DECODER_DELAY + FULL_RATE_DECODER_DELAY;
    return LAME_ENCODER_DELAY + MPEG_DECODER_DELAY + FULL_RATE_SPLIT_DELAY +
           FULL_RATE_DECODER_DELAY;
}

namespace {

const char* shown_name(const char* name) {
    return std::strcmp(name, "-") == 0 ? "standard input" : name;
}

// Finds the first frame (and a header frame before it). False after a message.
bool start_producer(Producer& p, const std::uint8_t** frame, long& length) {
    length = frame_walker_next(p.walker, frame);
    if (length > 0 && parse_lame_header(*frame, length, p.facts.header)) {
        p.facts.has_header = true;
        length = frame_walker_next(p.walker, frame);
    }
    if (length == 0) {
        if (p.walker.input.failed)
            std::fprintf(stderr, "Couldn't read \"%s\"\n", shown_name(p.run->input_name));
        else
            std::fprintf(stderr, "\"%s\" holds no Layer III frame\n", shown_name(p.run->input_name));
        return false;
    }
    FrameHeader h;
    parse_frame_header(*frame, h);
    p.facts.rate_hz = h.sample_rate_hz;
    p.facts.channels = h.channels;
    p.facts.samples_per_frame = h.samples_per_frame;
    if (!mpeg_decoder_open(p.mpeg, h.sample_rate_hz, h.channels, h.samples_per_frame)) {
        std::fputs("Couldn't start the MPEG audio decoder\n", stderr);
        return false;
    }
    p.low_stage.reset(new (std::nothrow) LowBandStage);
    if (p.low_stage == nullptr || !low_band_stage_init(*p.low_stage, h.channels, h.sample_rate_hz)) {
        std::fputs("Out of memory!\n", stderr);
        return false;
    }
    side_info_extractor_init(p.extractor);
    return true;
}

// Runs the producer, handing each item to `give` (which returns false when
// the other side stopped).
template <typename Take, typename Give>
void produce(Producer& p, const std::uint8_t* frame, long length, Take take_free, Give give) {
    WorkItem* item = take_free();
    if (item == nullptr) return;
    const bool half_rate = p.facts.rate_hz <= HALF_RATE_LIMIT_HZ;
    const std::size_t item_values =
        std::size_t(ITEM_FRAMES * p.facts.samples_per_frame * (half_rate ? 2 : 1) * MAX_CHANNELS);
    for (;;) {
        const std::size_t before = item->entries.size();
        side_info_extractor_take(p.extractor, frame, length, item->entries);
        write_side_info(p, item->entries, before);
        mpeg_decoder_take(p.mpeg, frame, length, p.decoded);
        hand_on(p, *item, false);
        length = frame_walker_next(p.walker, &frame);
        const bool last = length == 0;
        if (last) {
            const std::size_t end_before = item->entries.size();
            side_info_extractor_finish(p.extractor, item->entries);
            write_side_info(p, item->entries, end_before);
            mpeg_decoder_finish(p.mpeg, p.decoded);
            hand_on(p, *item, true);
            item->last = true;
        }
        // A pipe's frames go on as soon as no whole frame more is waiting.
        const ByteInput& in = p.walker.input;
        const bool waiting = in.end - in.start >= 1445 || in.ended;
        if (last || item->low.size() >= item_values || !waiting) {
            if (!give(item)) return;
            if (last) return;
            item = take_free();
            if (item == nullptr) return;
        }
    }
}

void reset_item(WorkItem& item) {
    item.low.clear();
    item.entries.clear();
    item.covered_frames = 0;
    item.last = false;
}

void print_summary(const Producer& p, const Consumer& c) {
    const PacketSplitter& s = p.extractor.splitter;
    const char* name = shown_name(p.run->input_name);
    if (s.real_blocks == 0) {
        std::fprintf(stderr, "\"%s\" carries no Zelto side info: no high band is rebuilt, the low band is written\n",
                     name);
    } else {
        const long damaged =
            std::max(0L, (c.decoder ? c.decoder->failed_blocks : 0L) - s.unconfigured_lost);
        const long lost = s.lost_blocks - s.trailing_lost + damaged;
        std::fprintf(stderr, "Side info of %ld blocks in %ld frames", s.real_blocks, s.frames);
        if (lost > 0) std::fprintf(stderr, ", %ld of them lost (their high band fades out)", lost);
        std::fputc('\n', stderr);
    }
    if (p.walker.gaps > 0)
        std::fprintf(stderr, "Warning: skipped %ld bytes that are no frame, in %ld place%s\n",
                     p.walker.skipped_bytes, p.walker.gaps, p.walker.gaps == 1 ? "" : "s");
}

} // namespace

int run_zlx_pipeline(const ZlxRun& run) {
    const bool from_stdin = std::strcmp(run.input_name, "-") == 0;
    const int fd = from_stdin ? STDIN_FILENO : open(run.input_name, O_RDONLY);
    if (fd < 0) {
        std::fprintf(stderr, "Couldn't open \"%s\" for reading\n", run.input_name);
        return 1;
    }
    auto producer = std::make_unique<Producer>();
    Producer& p = *producer;
    p.run = &run;
    // Standard input may be a live stream joined in the middle of a frame.
    frame_walker_init(p.walker, fd, from_stdin);
    Consumer c;
    c.run = &run;

    auto finish = [&](int status) {
        if (!from_stdin) close(fd);
        return status;
    };
    if (run.side_info_name != nullptr) {
        p.side_info_file = output_file_open(p.side_info_output, run.side_info_name);
        if (p.side_info_file == nullptr) {
            std::fprintf(stderr, "Couldn't open \"%s\" for writing\n", run.side_info_name);
            return finish(1);
        }
    }
    const std::uint8_t* frame = nullptr;
    long length = 0;
    bool ok = start_producer(p, &frame, length);
    c.facts = p.facts;
    if (ok && run.threads <= 1) {
        WorkItem item;
        produce(
            p, frame, length, [&]() { return &item; },
            [&](WorkItem* it) {
                const bool went = consume(c, *it);
                reset_item(*it);
                return went;
            });
        ok = !c.failed && !c.write_failed && c.started;
    } else if (ok) {
        ItemQueue<WorkItem> queue;
        // Signals go to this thread only: the clean-up's registry is changed here.
        CleanupSignalMask previous;
        cleanup_block_signals(previous);
        std::thread mpeg_side([&] {
            produce(
                p, frame, length, [&]() { return queue.take_free(); },
                [&](WorkItem* it) {
                    queue.publish(it);
                    return true;
                });
        });
        cleanup_restore_signals(previous);
        for (;;) {
            WorkItem* item = queue.take_full();
            if (item == nullptr) break;
            const bool last = item->last;
            const bool went = consume(c, *item);
            reset_item(*item);
            queue.give_free(item);
            if (!went) {
                queue.stop();
                break;
            }
            if (last) break;
        }
        mpeg_side.join();
        ok = !c.failed && !c.write_failed && c.started;
    }
    if (ok && p.walker.input.failed) {
        // Not the end of the stream: a read failed, and the output would lack its end.
        std::fprintf(stderr, "Couldn't read \"%s\"\n", shown_name(run.input_name));
        c.failed = true;
        ok = false;
    }
    if (ok && c.written == 0) {
        // Every frame lies within the encoder's delay (lame's first frames
        // hold none of the input): no sound of the original is there.
        std::fprintf(stderr, "\"%s\" holds no MPEG audio frame past the encoder's delay\n",
                     shown_name(run.input_name));
        c.failed = true;
        ok = false;
    }

    stop_writer(c);
    if (c.write_failed) ok = false;
    // Both outputs complete before either replaces a file; a signal waits
    // until both are in place (or neither).
    bool output_ok = ok;
    errno = 0;
    if (c.writer_open) {
        const zelto_status finished = sample_writer_finish(c.sample_writer, !ok);
        if (finished == ZELTO_SAMPLE_FOOTER_NOT_WRITTEN) {
            // The run ends here: nothing more is said and no output is put in place.
            std::fprintf(stderr, "%s Exiting.\n", zelto_strerror(finished));
            output_file_discard(c.output_file);
            output_file_discard(p.side_info_output);
            if (c.side_info != nullptr) std::fclose(c.side_info);
            return finish(1);
        }
        output_ok = finished == ZELTO_OK && ok;
    }
    if (c.output != nullptr && (!c.named_output || c.wrapped)) {
        if (std::fclose(c.output) != 0) output_ok = false;
        c.output = nullptr;
    } else if (c.output != nullptr && std::fflush(c.output) != 0) {
        output_ok = false;
    }
    if (!output_ok && ok) write_failure(c);
    if (p.side_info_file != nullptr &&
        (std::ferror(p.side_info_file) != 0 || std::fflush(p.side_info_file) != 0))
        p.side_info_failed = true;
    if (output_ok && !p.side_info_failed) {
        CleanupSignalMask previous;
        cleanup_block_signals(previous);
        if (c.named_output && !output_file_commit(c.output_file)) {
            output_ok = false;
            write_failure(c);
        }
        if (output_ok && p.side_info_file != nullptr && !output_file_commit(p.side_info_output))
            p.side_info_failed = true;
        // Once every output is in place the run is done: a signal that comes
        // now stays blocked and is dropped at exit, so the status (0) tells
        // what was left, not when the signal came.
        if (!output_ok || p.side_info_failed) cleanup_restore_signals(previous);
    }
    output_file_discard(c.output_file);
    output_file_discard(p.side_info_output);
    if (c.side_info != nullptr) std::fclose(c.side_info);
    if (p.side_info_failed) {
        std::fprintf(stderr, "Couldn't write \"%s\"\n", run.side_info_name);
        output_ok = false;
    }
    const bool quiet_pipe = c.pipe_closed && std::strcmp(run.output_name, "-") == 0;
    if (c.started && !c.failed) {
        if (c.write_failed && !quiet_pipe)
            std::fprintf(stderr, "Couldn't write \"%s\"\n", run.output_name);
        if (!c.write_failed) print_summary(p, c);
    }
    return finish(output_ok ? 0 : 1);
}
