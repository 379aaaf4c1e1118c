#!/usr/bin/python3
"""Helpers of live_stream_test.sh: what a listener of a .zlx stream received
and what zeltodec made of it.

    stream_check.py free-port
    stream_check.py loopback-only PID
    stream_check.py plain CAPTURE OUTPUT.wav LABEL
    stream_check.py watch CAPTURE OUTPUT DONE_FILE LOG
    stream_check.py check --source X.zlx --capture C.mp3 --reference REF.wav
                          --output OUT.wav [--growth LOG] [--decoder-log ERR]
                          [--label NAME]

`check` prints the figures of one listener and exits 1 when a check fails:
 - frames: the captured bytes are one contiguous run of the source file's
   bytes (the server passed every frame through unchanged);
 - low band: below a fifth of the output rate, the listener's output is the
   same signal as the same span of the whole file's decode (found by
   cross-correlation near the place of the first whole frame received), apart
   from the join's first frames;
 - high band: above a quarter of the rate the output is (near) silent before
   the first configuration packet received and follows the reference's level
   block by block after it;
 - delay: from the growth log of `watch`, when each frame's output was
   written against its arrival, and what the decoder kept back.
Numpy is /usr/bin/python3's (Debian's python3-numpy).
"""
import argparse
import os
import re
import socket
import sys
import time

import numpy as np

CONFIG_SYNC = bytes([0xD6, 0x53, 0xD6, 0xFD])  # first bytes of a configuration packet
CONFIG_INTERVAL_BLOCKS = 66                     # a configuration packet every 66 blocks

# ISO 11172-3 / 13818-3 Layer III: bit rates (kbit/s) and sample rates (Hz).
BITRATES = {
    1: [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320],
    2: [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160],
}
RATES = {1: [44100, 48000, 32000], 2: [22050, 24000, 16000], 25: [11025, 12000, 8000]}

# Thresholds of the checks, with why.
LOWBAND_EDGE = 0.20          # of the output rate: clear of the rebuilt band's lower edge
HIGHBAND_EDGE = 0.26         # of the output rate: clear of the low band's upper edge
JOIN_FRAMES = 3              # frames after the join that may differ (bit reservoir, filter warm-up)
MIN_LOWBAND_SNR_DB = 40.0    # the same samples up to rounding and the noise band's leakage
MAX_CORRELATION_SEARCH = 4   # frames either side of the first whole frame's place
HIGHBAND_FLOOR_DB = -75.0    # dBFS; quieter reference blocks are not compared
PRESENT_TOLERANCE_DB = 3.0   # a block of rebuilt noise within this of the reference's level
ABSENT_MARGIN_DB = 20.0      # lost blocks together: at least this far below the reference
MAX_HELD_S = 0.2             # audio received that the decoder may keep back, waiting for more
MAX_FRAME_WAIT_S = 1.0       # a frame's output after its arrival: the server delivers in bursts
                             # (4 kB, half a second at 64 kbit/s), and a frame held back waits
                             # for the next one


# --- MP3 frames --------------------------------------------------------------

def parse_header(b, i):
    """(version, frame length, samples per frame, sample rate, side-info
    length, channels, crc) of the Layer III header at b[i], or None."""
    if i + 4 > len(b) or b[i] != 0xFF or (b[i + 1] & 0xE0) != 0xE0:
        return None
    vbits, layer = (b[i + 1] >> 3) & 3, (b[i + 1] >> 1) & 3
    if vbits == 1 or layer != 1:
        return None
    version = {3: 1, 2: 2, 0: 25}[vbits]
    br_index, sr_index = b[i + 2] >> 4, (b[i + 2] >> 2) & 3
    if br_index in (0, 15) or sr_index == 3:
        return None
    rate = RATES[version][sr_index]
    kbps = BITRATES[1 if version == 1 else 2][br_index]
    padding = (b[i + 2] >> 1) & 1
    mono = (b[i + 3] >> 6) == 3
    if version == 1:
        length, samples, side = 144000 * kbps // rate + padding, 1152, 17 if mono else 32
    else:
        length, samples, side = 72000 * kbps // rate + padding, 576, 9 if mono else 17
    crc = 2 if (b[i + 1] & 1) == 0 else 0
    return version, length, samples, rate, side, 1 if mono else 2, crc


def same_stream(b, i, like):
    h = parse_header(b, i)
    return h is not None and h[0] == like[0] and h[3] == like[3]


def frame_offsets(b, start=0, like=None):
    """Offsets of the frames that follow each other from `start` on, up to the
    first place where none follows (a last frame cut short is left out)."""
    offsets = []
    i = start
    while True:
        h = parse_header(b, i)
        if h is None or (like is not None and not same_stream(b, i, like)):
            break
        if i + h[1] > len(b):
            break
        offsets.append(i)
        like = like or h
        i += h[1]
    return offsets


def first_whole_frame(b):
    """Offset of the first frame header in b that another frame header
    follows right at its end (or the end of b), and its header."""
    for i in range(len(b) - 4):
        h = parse_header(b, i)
        if h is not None and i + h[1] + 4 <= len(b) and same_stream(b, i + h[1], h):
            return i, h
    return None, None


class BitReader:
    def __init__(self, data):
        self.data, self.pos = data, 0

    def read(self, n):
        v = 0
        for _ in range(n):
            v = (v << 1) | ((self.data[self.pos >> 3] >> (7 - (self.pos & 7))) & 1)
            self.pos += 1
        return v


def main_data_bits(b, i, h):
    """main_data_begin and the sum of part2_3_length of the frame at b[i]."""
    version, _, _, _, side, channels, crc = h
    r = BitReader(b[i + 4 + crc:i + 4 + crc + side])
    if version == 1:
        begin = r.read(9)
        r.read(5 if channels == 1 else 3)  # private bits
        r.read(4 * channels)               # scfsi
        granules, rest = 2, 59 - 12
    else:
        begin = r.read(8)
        r.read(1 if channels == 1 else 2)
        granules, rest = 1, 63 - 12
    bits = 0
    for _ in range(granules * channels):
        bits += r.read(12)
        r.read(rest)
    return begin, bits


def ancillary_starts(b, offsets):
    """For each frame, the first 4 bytes of its ancillary data: the bytes of
    the main-data stream (the frames' payloads end to end) from the end of its
    main data to the start of the next frame's."""
    stream = bytearray()
    spans = []
    for i in offsets:
        h = parse_header(b, i)
        begin, bits = main_data_bits(b, i, h)
        payload = i + 4 + h[6] + h[4]
        start = len(stream) - begin
        stream += b[payload:i + h[1]]
        spans.append((start, start + (bits + 7) // 8))
    result = []
    for k, (_, end) in enumerate(spans):
        limit = spans[k + 1][0] if k + 1 < len(spans) else len(stream)
        result.append(bytes(stream[end:min(end + 4, limit)]) if end >= 0 else b"")
    return result


# --- WAV files -----------------------------------------------------------------

def read_wav(path):
    """(rate, samples as an int16 array of frames x channels). Takes the sizes
    of a stream written to a pipe ("unknown", 0xFFFFFFFF) as "to the end"."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError("%s: not a RIFF WAVE file" % path)
    i, fmt = 12, None
    while i + 8 <= len(data):
        cid, size = data[i:i + 4], int.from_bytes(data[i + 4:i + 8], "little")
        if cid == b"fmt ":
            fmt = data[i + 8:i + 8 + size]
        elif cid == b"data":
            end = len(data) if size == 0xFFFFFFFF else min(len(data), i + 8 + size)
            channels = int.from_bytes(fmt[2:4], "little")
            rate = int.from_bytes(fmt[4:8], "little")
            if int.from_bytes(fmt[14:16], "little") != 16:
                raise ValueError("%s: not 16-bit" % path)
            body = data[i + 8:end]
            body = body[:len(body) - len(body) % (2 * channels)]
            return rate, np.frombuffer(body, "<i2").reshape(-1, channels), i + 8
        i += 8 + size + (size & 1)
    raise ValueError("%s: no data chunk" % path)


def band(x, rate, low_hz, high_hz):
    """x (frames x channels) with only the frequencies in [low_hz, high_hz)."""
    spectrum = np.fft.rfft(x.astype(np.float64), axis=0)
    f = np.fft.rfftfreq(len(x), 1.0 / rate)
    spectrum[(f < low_hz) | (f >= high_hz)] = 0
    return np.fft.irfft(spectrum, len(x), axis=0)


def block_levels_db(x, block, rate, low_hz):
    """Level in dBFS of each block of x (frames x channels, summed) above
    low_hz: a Hann-windowed spectrum per block, so that a loud block does
    not spill into its neighbours as a filter over the whole signal would."""
    mono = x.astype(np.float64).sum(axis=1)
    n = len(mono) // block
    window = np.hanning(block)
    spectra = np.fft.rfft(mono[:n * block].reshape(n, block) * window, axis=1)
    keep = np.fft.rfftfreq(block, 1.0 / rate) >= low_hz
    energy = 2 * (np.abs(spectra[:, keep]) ** 2).sum(axis=1) / (block * np.sum(window ** 2))
    return 10 * np.log10(energy / 32768.0 ** 2 + 1e-20)


def energy_db(levels_db):
    """The level of the blocks of levels_db taken together."""
    return 10 * np.log10(np.mean(10 ** (levels_db / 10)) + 1e-20)


# --- checks --------------------------------------------------------------------

class Checks:
    def __init__(self, label):
        self.label, self.failed = label, False

    def figure(self, text):
        print("%s: %s" % (self.label, text))

    def require(self, ok, text):
        print("%s: %s %s" % (self.label, "ok  " if ok else "FAIL", text))
        self.failed |= not ok


def check(args):
    c = Checks(args.label)
    source = open(args.source, "rb").read()
    capture = open(args.capture, "rb").read()

    # Frames: the capture is one run of the source's bytes.
    first, h = first_whole_frame(capture)
    c.require(first is not None, "the capture (%d bytes) holds whole frames" % len(capture))
    if first is None:
        return 1
    mp3_samples, mp3_rate = h[2], h[3]
    src_offsets = frame_offsets(source, 0)
    at = source.find(capture[first:first + h[1] + 4])
    c.require(at >= 0 and at in src_offsets, "the first whole frame received is a frame of the source")
    if at < 0 or at not in src_offsets:
        return 1
    run_start = at - first
    c.require(run_start >= 0 and source[run_start:run_start + len(capture)] == capture,
              "every byte received, from the first on, is the source's byte at its place")
    f0 = src_offsets.index(at)
    cap_offsets = frame_offsets(capture, first)
    frames_received = len(cap_offsets)
    join_s = f0 * mp3_samples / mp3_rate
    c.figure("joined at frame %d of %d, %.2f s into the stream (%d bytes in); %d whole frames received"
             % (f0, len(src_offsets), join_s, at, frames_received))

    # Where the configuration packets are, from the source's own frames.
    anc = ancillary_starts(source, src_offsets)
    config_frames = [k for k, a in enumerate(anc) if a == CONFIG_SYNC]
    if len(config_frames) >= 2:
        per_frame = CONFIG_INTERVAL_BLOCKS // (config_frames[1] - config_frames[0])
    else:
        per_frame = 2
    later = [k for k in config_frames if k >= f0]
    c.require(bool(later) and later[0] < f0 + frames_received,
              "a configuration packet arrived after the join")
    if not later:
        return 1
    fc = later[0]
    lost_expected = (fc - f0) * per_frame
    c.figure("first configuration packet in frame %d: %d blocks before it (%d per frame)"
             % (fc, lost_expected, per_frame))
    if args.decoder_log:
        log = open(args.decoder_log, errors="replace").read().strip().splitlines()
        summary = [line for line in log if "lost" in line or "blocks" in line]
        c.figure("zeltodec said: %s" % (summary[-1] if summary else "(no summary line)"))
        counts = [int(m.group(1)) for line in summary
                  for m in [re.search(r"(\d+) (?:of them )?(?:blocks? )?lost", line)] if m]
        if counts or lost_expected > 0:
            counted = counts[-1] if counts else 0
            c.require(abs(counted - lost_expected) <= per_frame,
                      "zeltodec counts %d blocks lost before the first configuration packet"
                      " (%d expected, within one frame)" % (counted, lost_expected))

    # Low band: the same samples as the whole file's decode, from the join's
    # first frames on.
    rate, out, out_header = read_wav(args.output)
    ref_rate, ref, _ = read_wav(args.reference)
    c.require(rate == ref_rate and out.shape[1] == ref.shape[1], "same format as the reference")
    spf = mp3_samples * rate // mp3_rate  # output samples per frame
    block = spf // per_frame
    # The decoder's delay: what its output of the whole file lacks at the
    # start against the frames it holds (it plays to the end).
    delay = len(src_offsets) * spf - len(ref)
    c.figure("the decoder's delay: %d samples (%.1f ms)" % (delay, 1000.0 * delay / rate))
    c.require(abs(len(out) - (frames_received * spf - delay)) < block,
              "every frame received played: %d samples for %d frames" % (len(out), frames_received))
    if len(out) < (JOIN_FRAMES + 8) * spf:
        return 1
    out_low = band(out, rate, 0, LOWBAND_EDGE * rate).sum(axis=1)
    ref_low = band(ref, rate, 0, LOWBAND_EDGE * rate).sum(axis=1)
    skip = JOIN_FRAMES * spf
    probe = out_low[skip:len(out_low) - spf]
    search = MAX_CORRELATION_SEARCH * spf
    centre = f0 * spf + skip
    lo, hi = max(0, centre - search), min(len(ref_low) - len(probe), centre + search)
    window = ref_low[lo:hi + len(probe)]
    n = 1 << int(np.ceil(np.log2(len(window) + len(probe))))
    corr = np.fft.irfft(np.fft.rfft(window, n) * np.conj(np.fft.rfft(probe, n)), n)[:hi - lo + 1]
    lag = lo + int(np.argmax(corr)) - skip  # reference sample of output sample 0
    aligned = ref_low[lag + skip:lag + skip + len(probe)]
    residual = probe - aligned
    snr = 10 * np.log10(np.sum(aligned ** 2) / max(np.sum(residual ** 2), 1e-9))
    norm = float(np.dot(probe, aligned) / np.sqrt(np.dot(probe, probe) * np.dot(aligned, aligned)))
    c.require(abs(lag - f0 * spf) < block,
              "the output starts with the first whole frame received: its sample 0 is the whole"
              " decode's sample %d, frame %d's first is %d" % (lag, f0, f0 * spf))
    c.require(snr >= MIN_LOWBAND_SNR_DB and norm > 0.9999,
              "low band below %.0f Hz: the same samples from frame %d on (correlation %.6f,"
              " difference %.1f dB below the signal)" % (LOWBAND_EDGE * rate, f0 + JOIN_FRAMES,
                                                        norm, snr))
    # From which frame on it is the same: the first frame whose difference is
    # small, reported to show how few frames the join costs.
    per_frame_snr = []
    for k in range(min(frames_received, len(out_low) // spf) - 1):
        a = out_low[k * spf:(k + 1) * spf]
        r = ref_low[lag + k * spf:lag + (k + 1) * spf]
        if len(r) < spf:
            break
        per_frame_snr.append(10 * np.log10((np.sum(r ** 2) + 1e-3) / (np.sum((a - r) ** 2) + 1e-3)))
    same_from = next((k for k in range(len(per_frame_snr))
                      if all(s >= MIN_LOWBAND_SNR_DB - 10 for s in per_frame_snr[k:])), None)
    if same_from is None:
        c.figure("low band: no frame the same as the whole decode's")
    else:
        c.figure("low band the same from frame %d on: %d frame%s of the join differ%s"
                 % (f0 + same_from, same_from, "" if same_from == 1 else "s",
                    "s" if same_from == 1 else ""))

    # High band: absent before the first configuration packet, there after it.
    start = -lag % block  # output blocks aligned on the reference's blocks
    out_db = block_levels_db(out[start:], block, rate, HIGHBAND_EDGE * rate)
    first_ref_block = (lag + start) // block
    ref_db = block_levels_db(ref[first_ref_block * block:], block, rate,
                             HIGHBAND_EDGE * rate)[:len(out_db)]
    m = min(len(out_db), len(ref_db))
    out_db, ref_db = out_db[:m], ref_db[:m]
    loud = ref_db > HIGHBAND_FLOOR_DB
    # The output block where the configuration packet's block plays: each
    # frame's blocks come out the decoder's delay earlier than the frame's place.
    # (A join at a configuration packet has its high band from the start.)
    onset_expected = max(0, int(round((fc * spf - delay) / block)) - first_ref_block)
    present = loud & (np.abs(out_db - ref_db) <= PRESENT_TOLERANCE_DB)
    # The first block that is there, and the next two frames' blocks with it.
    span_blocks = 2 * per_frame
    onset = next((j for j in range(m - span_blocks) if present[j] and
                  abs(energy_db(out_db[j:j + span_blocks]) - energy_db(ref_db[j:j + span_blocks]))
                  <= PRESENT_TOLERANCE_DB), None)
    c.figure("high band from output block %s on (the configuration packet's block is %d)"
             % (onset, onset_expected))
    settle = 2 * per_frame  # the gains glide in over the first blocks
    before = np.arange(m) < onset_expected - per_frame
    after = (np.arange(m) >= onset_expected + settle) & (np.arange(m) < m - per_frame) & loud
    c.require(onset is not None and abs(onset - onset_expected) <= per_frame,
              "the high band starts with the first configuration packet (within one frame)")
    if before.any():
        # Over the blocks before it, apart from the join's first frames (the
        # low band starting out of silence clicks across the whole band).
        span = before & (np.arange(m) >= JOIN_FRAMES * per_frame)
        gap = energy_db(ref_db[span]) - energy_db(out_db[span]) if span.any() else float("inf")
        c.require(gap >= ABSENT_MARGIN_DB,
                  "no high band before it: over %d blocks %.0f dB below the reference's"
                  % (int(span.sum()), gap))
    if after.any():
        d = np.abs(out_db[after] - ref_db[after])
        c.require(np.mean(d <= PRESENT_TOLERANCE_DB) >= 0.95 and np.median(d) <= 1.0,
                  "after it, %d blocks at the reference's level: median difference %.2f dB,"
                  " %.0f %% within %.0f dB" % (int(after.sum()), float(np.median(d)),
                                                100 * np.mean(d <= PRESENT_TOLERANCE_DB),
                                                PRESENT_TOLERANCE_DB))

    if args.growth:
        check_delay(c, args.growth, capture, cap_offsets, out_header, out.shape[1], spf, delay, rate)
    return 1 if c.failed else 0


def check_delay(c, growth, capture, cap_offsets, out_header, channels, spf, delay, rate):
    """From the growth log (time, bytes captured, bytes written): when each
    frame arrived and when its output was written, and how far the output
    ran behind the audio received."""
    rows = np.array([[float(v) for v in line.split()] for line in open(growth) if line.strip()])
    t, captured, written_bytes = rows[:, 0], rows[:, 1], rows[:, 2]
    ends = np.array([o + parse_header(capture, o)[1] for o in cap_offsets])
    frames_in = np.searchsorted(ends, captured, side="right")
    written = np.maximum(written_bytes - out_header, 0) // (2 * channels)
    if not (written > 0).any() or not (frames_in > 0).any():
        c.require(False, "output written while the stream played")
        return
    # Frame k's output is written once the output reaches the end of its
    # samples, (k + 1) frames less the decoder's delay.
    waits = []
    for k in range(len(ends)):
        arrived = np.flatnonzero(frames_in > k)
        out_at = np.flatnonzero(written >= (k + 1) * spf - delay)
        if arrived.size and out_at.size:
            waits.append(t[out_at[0]] - t[arrived[0]])
    waits = np.array(waits)
    # Just before each delivery of the server, what the decoder still kept
    # back of the frames it had (beyond its delay) waiting for more input.
    deliveries = np.flatnonzero(np.diff(captured) > 0)
    held = [(frames_in[i] * spf - delay - written[i]) / rate for i in deliveries
            if frames_in[i] * spf > delay]
    held_max = max(held) if held else 0.0
    gaps = np.diff(t[deliveries + 1]) if len(deliveries) > 1 else np.array([0.0])
    behind = (frames_in * spf - written)[frames_in > 0] / rate
    c.figure("the server delivered the stream every %.0f ms (median); first output %.0f ms after"
             " the first whole frame arrived" % (1000 * np.median(gaps),
                                                 1000 * (t[np.argmax(written > 0)]
                                                         - t[np.argmax(frames_in > 0)])))
    c.figure("output behind the audio received: median %.0f ms, at most %.0f ms"
             % (1000 * np.median(behind), 1000 * behind.max()))
    c.require(held_max <= MAX_HELD_S,
              "the decoder kept back at most %.0f ms of audio received, beyond its delay"
              % (1000 * held_max))
    c.require(waits.size > 0 and waits.max() <= MAX_FRAME_WAIT_S,
              "each frame's output written %.0f ms after its arrival (median), %.0f ms at most"
              % (1000 * np.median(waits), 1000 * waits.max()))


def check_plain(capture_path, output_path, label):
    """An ordinary MP3 decoder's output of a capture: every whole frame
    received played, at the MP3 stream's own rate."""
    c = Checks(label)
    capture = open(capture_path, "rb").read()
    first, h = first_whole_frame(capture)
    frames = len(frame_offsets(capture, first)) if first is not None else 0
    rate, out, _ = read_wav(output_path)
    c.require(frames > 0 and rate == h[3] and abs(len(out) - frames * h[2]) <= h[2],
              "an ordinary MP3 decoder played %d samples at %d Hz for %d whole frames received"
              % (len(out), rate, frames))
    return 1 if c.failed else 0


# --- small commands ------------------------------------------------------------

def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        print(s.getsockname()[1])
    return 0


def loopback_only(pid):
    """Exits 1 when process `pid` has a listening TCP socket bound to anything
    but 127.0.0.1; prints what it listens on."""
    inodes = set()
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            link = os.readlink("/proc/%d/fd/%s" % (pid, fd))
        except OSError:
            continue
        if link.startswith("socket:["):
            inodes.add(link[8:-1])
    bad, seen = [], []
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        for line in open(table).read().splitlines()[1:]:
            fields = line.split()
            if fields[3] != "0A" or fields[9] not in inodes:  # 0A: LISTEN
                continue
            address, port = fields[1].split(":")
            ip = ".".join(str(int(address[k:k + 2], 16)) for k in (6, 4, 2, 0)) \
                if len(address) == 8 else address
            seen.append("%s:%d" % (ip, int(port, 16)))
            if address != "0100007F":  # 127.0.0.1, little-endian hex
                bad.append(seen[-1])
    print("listening sockets: %s" % (", ".join(seen) or "none"))
    return 1 if bad or not seen else 0


def watch(capture, output, done_file, log):
    """Logs `time capture-size output-size` every 10 ms until done_file exists."""
    t0 = time.monotonic()
    with open(log, "w") as f:
        while True:
            done = os.path.exists(done_file)
            sizes = [os.path.getsize(p) if os.path.exists(p) else 0 for p in (capture, output)]
            f.write("%.4f %d %d\n" % (time.monotonic() - t0, sizes[0], sizes[1]))
            if done:
                return 0
            time.sleep(0.01)


def main():
    if len(sys.argv) >= 2 and sys.argv[1] == "free-port":
        return free_port()
    if len(sys.argv) == 5 and sys.argv[1] == "plain":
        return check_plain(*sys.argv[2:])
    if len(sys.argv) == 3 and sys.argv[1] == "loopback-only":
        return loopback_only(int(sys.argv[2]))
    if len(sys.argv) == 6 and sys.argv[1] == "watch":
        return watch(*sys.argv[2:])
    p = argparse.ArgumentParser()
    p.add_argument("command", choices=["check"])
    p.add_argument("--source", required=True)
    p.add_argument("--capture", required=True)
    p.add_argument("--reference", required=True)
    p.add_argument("--output", required=True)
    p.add_argument("--growth")
    p.add_argument("--decoder-log")
    p.add_argument("--label", default="listener")
    return check(p.parse_args())


if __name__ == "__main__":
    sys.exit(main())
