#include "zlx_decoder/zlx_pipeline.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "encoder/band_lowpass.h"
#include "encoder/halfband.h"
#include "side_info/packet_queue.h"
#include "side_info/stream_decoder.h"
#include "zelto/zelto_zlx.h"
#include "zlx_decoder/extract_side_info.h"
#include "zlx_decoder/frame_sync.h"
#include "zlx_decoder/gap_fill.h"
#include "zlx_decoder/lame_header.h"
#include "zlx_decoder/mpeg_decoder.h"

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
constexpr long HALF_RATE_DECODER_DELAY = ZELTO_DECODER_DELAY_HALF_RATE;
constexpr long FULL_RATE_DECODER_DELAY = ZELTO_DECODER_DELAY_FULL_RATE;
// Low-band frames of silence pushed at the end, so that the last decoded
// samples come out of the decoder's filters.
constexpr int HALF_RATE_FLUSH = 34;
constexpr int FULL_RATE_FLUSH = 68;

// Frames of MPEG audio per handed-over item.
constexpr int ITEM_FRAMES = 8;
// Items in flight between the two sides at most.
constexpr std::size_t ITEMS = 4;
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

// The MPEG side's counters, as of one hand-over.
struct ProducerCounts {
    long frames = 0;            // MPEG frames split
    long real_blocks = 0;
    long lost_blocks = 0;
    long trailing_lost = 0;
    long unconfigured_lost = 0;
    long gaps = 0;
    long skipped_bytes = 0;
};

// One hand-over from the MPEG side to the decoder side.
struct WorkItem {
    std::vector<double> low;           // low band at the output rate, MAX_CHANNELS per frame
    std::vector<std::uint8_t> entries; // side-info entries of the blocks before the low band's end
    std::vector<std::uint8_t> kept;    // bytes of the kept side-info stream now complete
    long covered_frames = 0;  // untrimmed output frames the side info's packets reach, so far
    int block_frames = 576;   // output frames per block
    int mpeg_frames = 0;      // frames that went into this item
    ProducerCounts counts;
    bool last = false;
};

void reset_item(WorkItem& item) {
    item.low.clear();
    item.entries.clear();
    item.kept.clear();
    item.covered_frames = 0;
    item.mpeg_frames = 0;
    item.last = false;
}

// The MPEG side: finds the frames, decodes them, takes their side info out.
struct Producer {
    FrameWalker walker;
    SideInfoExtractor extractor;
    MpegDecoder mpeg;
    // The low band's own path runs here, beside the MPEG decoding.
    std::unique_ptr<LowBandStage> low_stage;
    std::vector<std::int16_t> decoded; // low band not yet handed on
    long long handed_frames = 0;       // low-band frames handed on
    bool keep_side_info = false;
    // Entries of the blocks after the last packet found, held back from the
    // kept stream until a packet follows them: a fill-only tail is no part
    // of the side info, so the kept stream ends where the encoder's ended.
    std::vector<std::uint8_t> held_side_info;
    StreamFacts facts;
    bool opened = false;
    WorkItem* item = nullptr;          // being filled
    const std::uint8_t* frame = nullptr; // found and not yet taken
    long length = 0;
};

// What the producer's run ended with, besides a status.
constexpr int PRODUCER_NEED_MORE = 1;
constexpr int PRODUCER_DONE = 2;

// The decoder side: the core, the gap fill and the trimming.
struct Consumer {
    zelto_pcm_write write = nullptr;
    void* write_context = nullptr;
    zelto_bytes_write keep = nullptr;
    void* keep_context = nullptr;
    bool gap_fill_on = true;
    const StreamFacts* source = nullptr; // the MPEG side's, complete once it hands anything on
    StreamFacts facts;
    bool started = false;
    bool refused = false;       // the callback said stop
    int output_rate = 0;
    std::unique_ptr<StreamDecoder> decoder;
    std::unique_ptr<GapFillState> gap_fill;
    PacketQueue queue;
    ProducerCounts counts;

    long trim = 0;          // untrimmed output frames dropped at the start
    long long limit = -1;   // untrimmed end from the header frame; -1 none
    bool any_packet = false;
    long long covered = 0;  // untrimmed output frames reached by packets
    int block_frames = 576;
    long long position = 0; // untrimmed output frames so far
    long long written = 0;  // output frames written
    std::vector<std::int16_t> held; // output frames past the side info, kept back
    long long held_from = 0;
};

bool write_frames(Consumer& c, const std::int16_t* samples, long frames) {
    if (frames <= 0) return true;
    c.written += frames;
    if (c.write(c.write_context, samples, std::size_t(frames)) == 0) return true;
    c.refused = true;
    return false;
}

// Where output must end for now (untrimmed): the header frame's length, or
// less than one block past the side info's end.
long long current_end(const Consumer& c) {
    if (c.limit >= 0) return c.limit;
    if (!c.any_packet) return -1;
    return c.trim + c.covered + c.block_frames - 1;
}

// Sends the held frames the side info now reaches.
bool release_held(Consumer& c) {
    if (c.held.empty()) return true;
    const int ch = c.facts.channels;
    const long long end = current_end(c);
    long long frames = (long long)c.held.size() / ch;
    if (end >= 0) frames = std::min(frames, std::max(0LL, end - c.held_from));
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
    if (!release_held(c)) return false;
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
        return release_held(c);
    }
    return true;
}

int start_consumer(Consumer& c) {
    c.facts = *c.source;
    const StreamFacts& f = c.facts;
    if (!stream_decoder_rate_ok(f.rate_hz)) return ZELTO_UNSUPPORTED_FORMAT;
    const bool half_rate = f.rate_hz <= HALF_RATE_LIMIT_HZ;
    c.output_rate = half_rate ? 2 * f.rate_hz : f.rate_hz;
    const bool header_timing = f.has_header && f.header.has_delay;
    c.trim = zlx_chain_delay(half_rate, header_timing ? f.header.delay : -1);
    if (header_timing && f.header.frames >= 0) {
        const long long low = (long long)f.header.frames * f.samples_per_frame - f.header.delay -
                              f.header.padding;
        c.limit = c.trim + std::max(0LL, low) * (half_rate ? 2 : 1);
    }

    // Once a block finds no entry, the side info is over for good.
    packet_queue_init(c.queue, true);
    c.decoder.reset(new (std::nothrow) StreamDecoder);
    StreamDecoderConfig config;
    config.channels = f.channels;
    config.low_rate_hz = f.rate_hz;
    config.read_packet = packet_queue_read;
    config.read_context = &c.queue;
    config.fit_channels = true;
    if (c.gap_fill_on) {
        c.gap_fill.reset(new (std::nothrow) GapFillState);
        if (c.gap_fill == nullptr) return ZELTO_OUT_OF_MEMORY;
        gap_fill_reset(*c.gap_fill, f.channels, c.output_rate);
        config.fill = gap_fill_hook;
        config.fill_context = c.gap_fill.get();
    }
    config.write = core_write;
    config.write_context = &c;
    if (c.decoder == nullptr || !stream_decoder_init(*c.decoder, config))
        return ZELTO_OUT_OF_MEMORY;
    c.started = true;
    return ZELTO_OK;
}

// Takes one item; ZELTO_OK, or what stops the run.
int consume(Consumer& c, const WorkItem& item) {
    if (!c.started) {
        if (const int status = start_consumer(c); status != ZELTO_OK) return status;
    }
    c.counts = item.counts;
    if (c.keep != nullptr && !item.kept.empty() &&
        c.keep(c.keep_context, item.kept.data(), item.kept.size()) != 0)
        c.keep = nullptr;
    packet_queue_push(c.queue, item.entries.data(), item.entries.size());
    if (item.covered_frames > 0) {
        c.any_packet = true;
        c.covered = item.covered_frames;
    }
    c.block_frames = item.block_frames;
    const auto* frames = reinterpret_cast<const double(*)[MAX_CHANNELS]>(item.low.data());
    bool ok = stream_decoder_push_low(*c.decoder, frames, int(item.low.size() / MAX_CHANNELS));
    // What is still held after the end lies past the end of the side info: dropped.
    if (ok && item.last) ok = stream_decoder_finish_low(*c.decoder) && release_held(c);
    return ok ? ZELTO_OK : ZELTO_OUTPUT_REFUSED;
}

// Appends the entries from `from` on to the kept side-info stream of the
// item, holding back the trailing lost blocks' entries.
void keep_side_info(Producer& p, WorkItem& item, std::size_t from) {
    if (!p.keep_side_info || from >= item.entries.size()) return;
    std::vector<std::uint8_t>& held = p.held_side_info;
    held.insert(held.end(), item.entries.begin() + std::ptrdiff_t(from), item.entries.end());
    const std::size_t trailing = std::min(p.extractor.splitter.trailing_bytes, held.size());
    const std::size_t ready = held.size() - trailing;
    if (ready == 0) return;
    item.kept.insert(item.kept.end(), held.begin(), held.begin() + std::ptrdiff_t(ready));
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
    const bool half_rate = p.facts.rate_hz <= HALF_RATE_LIMIT_HZ;
    if (all) {
        // Silence after the end, so that the last samples come out of the filters.
        const std::vector<std::int16_t> silence(
            std::size_t((half_rate ? HALF_RATE_FLUSH : FULL_RATE_FLUSH) * ch), 0);
        low_band_stage_push(*p.low_stage, silence.data(), int(silence.size()), take_low, &item);
        low_band_stage_finish(*p.low_stage, take_low, &item);
    }
    p.handed_frames += frames;
    const PacketSplitter& s = p.extractor.splitter;
    item.block_frames = p.facts.samples_per_frame * (half_rate ? 2 : 1) / s.packets_per_frame;
    item.covered_frames = s.real_blocks * item.block_frames;
}

void count_into(const Producer& p, WorkItem& item) {
    const PacketSplitter& s = p.extractor.splitter;
    ProducerCounts& n = item.counts;
    n.frames = s.frames;
    n.real_blocks = s.real_blocks;
    n.lost_blocks = s.lost_blocks;
    n.trailing_lost = s.trailing_lost;
    n.unconfigured_lost = s.unconfigured_lost;
    n.gaps = p.walker.gaps;
    n.skipped_bytes = p.walker.skipped_bytes;
}

// Finds the first frame (and a header frame before it).
int start_producer(Producer& p) {
    const std::uint8_t* frame = nullptr;
    long length = frame_walker_next(p.walker, &frame);
    if (length == FRAME_WALKER_NEED_MORE) return PRODUCER_NEED_MORE;
    if (length > 0 && !p.facts.has_header && parse_lame_header(frame, length, p.facts.header)) {
        p.facts.has_header = true;
        length = frame_walker_next(p.walker, &frame);
        if (length == FRAME_WALKER_NEED_MORE) return PRODUCER_NEED_MORE;
    }
    if (length == 0) return ZELTO_MP3_NO_LAYER3;
    FrameHeader h;
    parse_frame_header(frame, h);
    p.facts.rate_hz = h.sample_rate_hz;
    p.facts.channels = h.channels;
    p.facts.samples_per_frame = h.samples_per_frame;
    if (!mpeg_decoder_open(p.mpeg, h.sample_rate_hz, h.channels, h.samples_per_frame))
        return ZELTO_MP3_DECODER_FAILED;
    p.low_stage.reset(new (std::nothrow) LowBandStage);
    if (p.low_stage == nullptr || !low_band_stage_init(*p.low_stage, h.channels, h.sample_rate_hz))
        return ZELTO_OUT_OF_MEMORY;
    side_info_extractor_init(p.extractor);
    p.frame = frame;
    p.length = length;
    p.opened = true;
    return ZELTO_OK;
}

// Takes every frame the bytes so far hold, handing each full item to `give`
// (false: the other side stopped). PRODUCER_NEED_MORE once the bytes ran out
// (what was filled is handed on first), PRODUCER_DONE after the last item,
// else the status that stopped it. The frames found and the items' contents
// do not depend on how the bytes came.
template <typename Take, typename Give>
int produce(Producer& p, Take take_free, Give give) {
    if (!p.opened) {
        const int started = start_producer(p);
        if (started != ZELTO_OK) return started;
    }
    const bool half_rate = p.facts.rate_hz <= HALF_RATE_LIMIT_HZ;
    const std::size_t item_values =
        std::size_t(ITEM_FRAMES * p.facts.samples_per_frame * (half_rate ? 2 : 1) * MAX_CHANNELS);
    for (;;) {
        if (p.item == nullptr) {
            p.item = take_free();
            if (p.item == nullptr) return ZELTO_OUTPUT_REFUSED;
        }
        WorkItem& item = *p.item;
        if (p.frame != nullptr) {
            const std::size_t before = item.entries.size();
            side_info_extractor_take(p.extractor, p.frame, p.length, item.entries);
            keep_side_info(p, item, before);
            mpeg_decoder_take(p.mpeg, p.frame, p.length, p.decoded);
            hand_on(p, item, false);
            ++item.mpeg_frames;
            p.frame = nullptr;
        }
        const std::uint8_t* frame = nullptr;
        const long length = frame_walker_next(p.walker, &frame);
        if (length == FRAME_WALKER_NEED_MORE) {
            // What the bytes so far gave goes on now (a live stream's latency
            // is then one piece of its bytes).
            if (item.mpeg_frames > 0) {
                count_into(p, item);
                p.item = nullptr;
                if (!give(&item)) return ZELTO_OUTPUT_REFUSED;
            }
            return PRODUCER_NEED_MORE;
        }
        if (length == 0) {
            const std::size_t end_before = item.entries.size();
            side_info_extractor_finish(p.extractor, item.entries);
            keep_side_info(p, item, end_before);
            mpeg_decoder_finish(p.mpeg, p.decoded);
            hand_on(p, item, true);
            item.last = true;
            count_into(p, item);
            p.item = nullptr;
            give(&item);
            return PRODUCER_DONE;
        }
        p.frame = frame;
        p.length = length;
        if (item.low.size() >= item_values) {
            count_into(p, item);
            p.item = nullptr;
            if (!give(&item)) return ZELTO_OUTPUT_REFUSED;
        }
    }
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

// The handle: both sides, and with two threads the MPEG side's thread and
// what the two share (under `mutex`).
struct zelto_zlx_decoder {
    zelto_zlx_settings settings{};
    Producer producer;
    Consumer consumer;
    int status = ZELTO_OK; // the first error, returned by every later call
    bool finished = false;
    bool pushed = false;

    // One thread: the one item, filled and taken at once.
    WorkItem single;

    // Two threads.
    std::thread worker;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::uint8_t> pending; // bytes pushed, not yet taken by the worker
    bool input_ended = false;
    bool worker_starved = false; // waiting for bytes, with every item it filled handed on
    bool worker_done = false;
    int worker_status = ZELTO_OK;
    bool stopping = false;       // the decoder side gave up, or the handle goes
    std::deque<WorkItem*> full;
    std::deque<WorkItem*> free_items;
    std::vector<std::unique_ptr<WorkItem>> items;
};

namespace {

using Handle = zelto_zlx_decoder;

// The worker's side of the hand-over.
WorkItem* worker_take_free(Handle& h) {
    std::unique_lock<std::mutex> lock(h.mutex);
    if (h.free_items.empty() && h.items.size() < ITEMS) {
        h.items.push_back(std::make_unique<WorkItem>());
        return h.items.back().get();
    }
    h.changed.wait(lock, [&] { return !h.free_items.empty() || h.stopping; });
    if (h.stopping) return nullptr;
    WorkItem* item = h.free_items.front();
    h.free_items.pop_front();
    return item;
}

bool worker_give(Handle& h, WorkItem* item) {
    std::lock_guard<std::mutex> lock(h.mutex);
    if (h.stopping) return false;
    h.full.push_back(item);
    h.changed.notify_all();
    return true;
}

void run_worker(Handle& h) {
    Producer& p = h.producer;
    std::vector<std::uint8_t> bytes;
    for (;;) {
        const int result = produce(
            p, [&] { return worker_take_free(h); }, [&](WorkItem* item) { return worker_give(h, item); });
        if (result != PRODUCER_NEED_MORE) {
            std::lock_guard<std::mutex> lock(h.mutex);
            h.worker_done = true;
            h.worker_status = result == PRODUCER_DONE ? ZELTO_OK : result;
            h.changed.notify_all();
            return;
        }
        bool ended = false;
        {
            std::unique_lock<std::mutex> lock(h.mutex);
            h.worker_starved = true;
            h.changed.notify_all();
            h.changed.wait(lock, [&] { return !h.pending.empty() || h.input_ended || h.stopping; });
            h.worker_starved = false;
            if (h.stopping) {
                h.worker_done = true;
                h.changed.notify_all();
                return;
            }
            bytes.swap(h.pending);
            ended = h.input_ended;
        }
        frame_walker_append(p.walker, bytes.data(), bytes.size());
        bytes.clear();
        if (ended) frame_walker_end(p.walker);
    }
}

// The calling thread's side with two threads: takes the items handed on
// until the worker waits for bytes (or, at the end, is done).
int drain(Handle& h) {
    std::unique_lock<std::mutex> lock(h.mutex);
    for (;;) {
        h.changed.wait(lock, [&] {
            return !h.full.empty() || h.worker_done || (h.worker_starved && h.pending.empty() && !h.input_ended);
        });
        if (h.full.empty()) break;
        WorkItem* item = h.full.front();
        h.full.pop_front();
        lock.unlock();
        const int status = consume(h.consumer, *item);
        reset_item(*item);
        lock.lock();
        h.free_items.push_back(item);
        h.changed.notify_all();
        if (status != ZELTO_OK) {
            h.stopping = true;
            h.changed.notify_all();
            return status;
        }
    }
    return h.worker_done ? h.worker_status : ZELTO_OK;
}

void stop_worker(Handle& h) {
    if (!h.worker.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(h.mutex);
        h.stopping = true;
        h.changed.notify_all();
    }
    h.worker.join();
}

// The single thread's side: every item is taken as soon as it is full.
int run_here(Handle& h) {
    int consumed = ZELTO_OK;
    const int result = produce(
        h.producer, [&] { return &h.single; },
        [&](WorkItem* item) {
            consumed = consume(h.consumer, *item);
            reset_item(*item);
            return consumed == ZELTO_OK;
        });
    if (consumed != ZELTO_OK) return consumed;
    if (result == PRODUCER_NEED_MORE || result == PRODUCER_DONE) return ZELTO_OK;
    return result;
}

int start_worker(Handle& h) {
    // The worker takes no signal: they go to the caller's threads.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    int status = ZELTO_OK;
    try {
        h.worker = std::thread([&h] { run_worker(h); });
    } catch (...) {
        status = ZELTO_OUT_OF_MEMORY;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return status;
}

int check(const Handle* h) {
    if (h == nullptr) return ZELTO_BAD_ARGUMENT;
    if (h->status != ZELTO_OK || h->finished) return ZELTO_BAD_STATE;
    return ZELTO_OK;
}

int failed(Handle& h, int status) {
    if (status != ZELTO_OK) h.status = status;
    return status;
}

} // namespace

extern "C" {

void zelto_zlx_settings_init(zelto_zlx_settings* settings) {
    if (settings == nullptr) return;
    settings->gap_fill = 1;
    settings->threads = 2;
    settings->search_first_frame = 1;
}

int zelto_zlx_decoder_create(zelto_zlx_decoder** decoder, const zelto_zlx_settings* settings,
                             zelto_pcm_write write, void* context) {
    if (decoder == nullptr) return ZELTO_BAD_ARGUMENT;
    *decoder = nullptr;
    zelto_zlx_settings s;
    zelto_zlx_settings_init(&s);
    if (settings != nullptr) s = *settings;
    if (write == nullptr || s.threads < 1 || (s.gap_fill != 0 && s.gap_fill != 1) ||
        (s.search_first_frame != 0 && s.search_first_frame != 1))
        return ZELTO_BAD_ARGUMENT;
    auto* h = new (std::nothrow) zelto_zlx_decoder;
    if (h == nullptr) return ZELTO_OUT_OF_MEMORY;
    h->settings = s;
    frame_walker_init(h->producer.walker, -1, s.search_first_frame != 0);
    h->consumer.write = write;
    h->consumer.write_context = context;
    h->consumer.gap_fill_on = s.gap_fill != 0;
    h->consumer.source = &h->producer.facts;
    *decoder = h;
    return ZELTO_OK;
}

int zelto_zlx_decoder_keep_side_info(zelto_zlx_decoder* h, zelto_bytes_write write,
                                     void* context) {
    if (const int status = check(h); status != ZELTO_OK) return status;
    if (h->pushed) return ZELTO_BAD_STATE;
    h->consumer.keep = write;
    h->consumer.keep_context = context;
    h->producer.keep_side_info = write != nullptr;
    return ZELTO_OK;
}

int zelto_zlx_decoder_push(zelto_zlx_decoder* h, const void* bytes, size_t count) {
    if (const int status = check(h); status != ZELTO_OK) return status;
    if (bytes == nullptr && count > 0) return ZELTO_BAD_ARGUMENT;
    const auto* data = static_cast<const std::uint8_t*>(bytes);
    if (!h->pushed) {
        h->pushed = true;
        if (h->settings.threads >= 2) {
            if (const int status = start_worker(*h); status != ZELTO_OK) return failed(*h, status);
        }
    }
    if (h->settings.threads < 2) {
        frame_walker_append(h->producer.walker, data, count);
        return failed(*h, run_here(*h));
    }
    {
        std::lock_guard<std::mutex> lock(h->mutex);
        h->pending.insert(h->pending.end(), data, data + count);
        h->changed.notify_all();
    }
    return failed(*h, drain(*h));
}

int zelto_zlx_decoder_finish(zelto_zlx_decoder* h) {
    if (const int status = check(h); status != ZELTO_OK) return status;
    if (!h->pushed) {
        // Nothing came: no frame.
        h->finished = true;
        return failed(*h, ZELTO_MP3_NO_LAYER3);
    }
    h->finished = true;
    if (h->settings.threads < 2) {
        frame_walker_end(h->producer.walker);
        return failed(*h, run_here(*h));
    }
    {
        std::lock_guard<std::mutex> lock(h->mutex);
        h->input_ended = true;
        h->changed.notify_all();
    }
    const int status = drain(*h);
    stop_worker(*h);
    return failed(*h, status);
}

int zelto_zlx_decoder_get_info(const zelto_zlx_decoder* h, zelto_zlx_info* info) {
    if (h == nullptr || info == nullptr) return ZELTO_BAD_ARGUMENT;
    const Consumer& c = h->consumer;
    *info = zelto_zlx_info{};
    info->format_known = c.started ? 1 : 0;
    if (c.started) {
        info->rate_hz = c.output_rate;
        info->channels = c.facts.channels;
        info->has_header_frame = c.facts.has_header ? 1 : 0;
    }
    info->frames_written = c.written;
    const ProducerCounts& n = c.counts;
    info->mp3_frames = n.frames;
    info->side_info_blocks = n.real_blocks;
    if (n.real_blocks > 0) {
        const long damaged =
            std::max(0L, (c.decoder ? c.decoder->failed_blocks : 0L) - n.unconfigured_lost);
        info->lost_blocks = n.lost_blocks - n.trailing_lost + damaged;
    }
    info->gaps = n.gaps;
    info->skipped_bytes = n.skipped_bytes;
    return ZELTO_OK;
}

void zelto_zlx_decoder_destroy(zelto_zlx_decoder* h) {
    if (h == nullptr) return;
    stop_worker(*h);
    delete h;
}

} // extern "C"
