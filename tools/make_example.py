#!/usr/bin/env python3
"""Writes examples/example.wav: four seconds of a small synthesized band
(plucked bass and melody with bright harmonics, hi-hats, a cymbal) at
44.1 kHz stereo, 16-bit. Deterministic, standard library only."""
import math
import random
import struct
import sys

RATE = 44100
SECONDS = 4.0
N = int(RATE * SECONDS)


def pluck(out, start, freq, dur, amp, pan, rng):
    # Karplus-Strong string: a noise burst through a damped delay loop.
    period = max(2, int(RATE / freq))
    ring = [rng.uniform(-1, 1) for _ in range(period)]
    length = int(dur * RATE)
    for i in range(length):
        if start + i >= N:
            break
        v = ring[i % period]
        nxt = ring[(i + 1) % period]
        ring[i % period] = 0.4985 * (v + nxt) + 0.002 * v
        env = 1.0 if i < length - 400 else (length - i) / 400.0
        out[0][start + i] += amp * v * env * (1.0 - pan)
        out[1][start + i] += amp * v * env * pan


def bright_note(out, start, freq, dur, amp, pan):
    # A tone with partials up to 18 kHz, each decaying faster the higher it is.
    length = int(dur * RATE)
    partials = [(k, 1.0 / k) for k in range(1, 40) if k * freq < 18000]
    for i in range(length):
        if start + i >= N:
            break
        t = i / RATE
        v = 0.0
        for k, a in partials:
            v += a * math.exp(-t * (2.0 + 0.6 * k)) * math.sin(2 * math.pi * k * freq * t)
        out[0][start + i] += amp * v * (1.0 - pan)
        out[1][start + i] += amp * v * pan


def noise_hit(out, start, dur, amp, decay, pan, rng, highpass):
    length = int(dur * RATE)
    prev_in = prev_out = 0.0
    a = math.exp(-2 * math.pi * highpass / RATE)
    for i in range(length):
        if start + i >= N:
            break
        x = rng.uniform(-1, 1)
        y = a * (prev_out + x - prev_in)  # one-pole high-pass
        prev_in, prev_out = x, y
        env = math.exp(-i / RATE * decay)
        out[0][start + i] += amp * y * env * (1.0 - pan)
        out[1][start + i] += amp * y * env * pan


def main(path):
    rng = random.Random(20261222)
    out = [[0.0] * N, [0.0] * N]
    beat = RATE // 4
    bass = [65.41, 65.41, 98.0, 87.31]
    melody = [523.25, 659.25, 783.99, 659.25, 587.33, 698.46, 880.0, 783.99]
    for b in range(16):
        pluck(out, b * beat, bass[(b // 4) % 4], 0.24, 0.45, 0.5, rng)
        bright_note(out, b * beat, melody[b % 8], 0.25, 0.12, 0.3 + 0.4 * (b % 2))
        noise_hit(out, b * beat + beat // 2, 0.08, 0.25, 60.0, 0.65, rng, 7000.0)
    noise_hit(out, 0, 2.0, 0.18, 2.0, 0.4, rng, 5000.0)
    noise_hit(out, 8 * beat, 2.0, 0.18, 2.0, 0.6, rng, 5000.0)
    peak = max(max(abs(v) for v in ch) for ch in out)
    scale = 0.8 * 32767 / peak
    frames = bytearray()
    for i in range(N):
        for c in range(2):
            frames += struct.pack('<h', int(round(out[c][i] * scale)))
    with open(path, 'wb') as f:
        f.write(b'RIFF' + struct.pack('<I', 36 + len(frames)) + b'WAVE')
        f.write(b'fmt ' + struct.pack('<IHHIIHH', 16, 1, 2, RATE, RATE * 4, 4, 16))
        f.write(b'data' + struct.pack('<I', len(frames)) + frames)


if __name__ == '__main__':
    main(sys.argv[1] if len(sys.argv) > 1 else 'examples/example.wav')
