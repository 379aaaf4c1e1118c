#!/usr/bin/env python3
"""Offset between the rebuilt high band and the low band of one WAV file.

    measure_alignment.py low.wav high.wav

Both files hold one band of the same decoded output (split with sox). The
envelope of each (RMS over 32-frame hops, in dB) is cross-correlated over
lags of +-2048 frames; the lag of the best match is printed in frames (a
positive lag: the high band comes late).
"""
import math
import struct
import sys
import wave

HOP = 32


def envelope(path):
    with wave.open(path, "rb") as w:
        channels, width, frames = w.getnchannels(), w.getsampwidth(), w.getnframes()
        data = w.readframes(frames)
    assert width == 2
    samples = struct.unpack("<%dh" % (len(data) // 2), data)
    mono = [sum(samples[i:i + channels]) for i in range(0, len(samples), channels)]
    env = []
    for start in range(0, len(mono) - HOP, HOP):
        energy = sum(v * v for v in mono[start:start + HOP]) / HOP
        env.append(10 * math.log10(energy + 1.0))
    mean = sum(env) / len(env)
    return [e - mean for e in env]


def main():
    low, high = envelope(sys.argv[1]), envelope(sys.argv[2])
    best_lag, best = 0, -math.inf
    max_lag = 2048 // HOP
    for lag in range(-max_lag, max_lag + 1):
        total = 0.0
        for i in range(max_lag, len(low) - max_lag):
            total += low[i] * high[i + lag]
        if total > best:
            best, best_lag = total, lag
    print(best_lag * HOP)


main()
