#!/usr/bin/env python3
"""How zeltodec's output lines up with the original: the lag of best
cross-correlation (output frames; positive: late), the length difference
(output frames minus the original's) and the level of the original's last
100 ms in the output (dB against the original).

    check_timing.py original.wav decoded.wav
"""
import sys
import wave

import numpy as np


def read_mono(path):
    with wave.open(path) as w:
        data = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(float)
        return data.reshape(-1, w.getnchannels()).mean(axis=1), w.getframerate()


def main():
    original, rate = read_mono(sys.argv[1])
    out, out_rate = read_mono(sys.argv[2])
    if rate != out_rate:
        sys.exit("rates differ: %d and %d" % (rate, out_rate))
    n = min(len(original), len(out))
    # The lag from the cross-correlation by FFT, within +-2000 frames.
    size = 1 << int(np.ceil(np.log2(2 * n)))
    spectrum = np.fft.rfft(out[:n], size) * np.conj(np.fft.rfft(original[:n], size))
    correlation = np.fft.irfft(spectrum, size)
    lags = np.concatenate([np.arange(0, 2001), np.arange(-2000, 0)])
    values = np.concatenate([correlation[:2001], correlation[-2000:]])
    lag = int(lags[np.argmax(values)])
    tail = rate // 10
    level = 20 * np.log10(
        (np.sqrt(np.mean(out[n - tail:n] ** 2)) + 1e-9)
        / (np.sqrt(np.mean(original[n - tail:n] ** 2)) + 1e-9))
    print("lag %d  length %+d  last 100 ms %+.1f dB" % (lag, len(out) - len(original), level))


if __name__ == "__main__":
    main()
