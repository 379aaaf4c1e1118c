#!/usr/bin/python3
"""How well a decoded sound keeps the original's level in the hole under the
rebuilt band: between the low band's upper edge and a quarter of the rate.

  hole_levels.py [--hole LOW HIGH | --hole-from FILE] [--loud DB] [--spectrum]
                 original test

Both files are 16-bit WAV at the same rate (bring them there with sox first).
The test is lined up with the original by cross-correlating their low bands.
Levels are measured in 512-frame windows (Hann, one FFT per window and
channel), in dB against a full-scale sine, floored at -100 dB, over the loud
windows (the original's level within --loud dB of its loudest window).

Prints, one item per line: the delay; for the hole region, band 0 and each of
the eight bands (8 + j)/32 .. (9 + j)/32 of the rate, the long-term level of
the original and of the test and the mean absolute per-window error; and the
per-window error of a guess of the hole's level density from its
neighbours' (their geometric mean), taken from the original and from the
test: how well any fill that follows the neighbours could do.
--hole: the region in Hz (default: 0.935 to 1 of a quarter of the rate).
--hole-from: the region from the first frequency above 0.6 of a quarter of
the rate where FILE (a decode without the fill, at the same rate) is more
than 10 dB under the original, up to a quarter of the rate. --spectrum: also the long-term
levels of both in 100 Hz steps around the region.
"""
import sys
import wave

import numpy as np

WINDOW = 512
FLOOR_DB = -100.0


def load(name):
    with wave.open(name, "rb") as w:
        if w.getsampwidth() != 2:
            sys.exit(f"{name}: not 16-bit")
        data = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float64)
        return w.getframerate(), data.reshape(-1, w.getnchannels())


def delay_of(ref, test, rate, max_lag=8192):
    """test frame n + delay lines up with reference frame n."""
    a = ref.mean(axis=1)
    b = test.mean(axis=1)
    n = 1 << int(np.ceil(np.log2(len(a) + len(b))))
    fa = np.fft.rfft(a, n)
    fb = np.fft.rfft(b, n)
    # Low bands only: what both keep.
    f = np.fft.rfftfreq(n, 1.0 / rate)
    mask = f < rate / 5
    c = np.fft.irfft(np.conj(fa) * fb * mask, n)
    lags = np.concatenate([c[: max_lag + 1], c[-max_lag:]])
    idx = int(np.argmax(lags))
    return idx if idx <= max_lag else idx - (2 * max_lag + 1)


def window_powers(x, start, windows, rate):
    """Per-window, per-channel power spectrum (mean square per bin) of x from
    frame `start`; frames outside x count as silence."""
    ch = x.shape[1]
    need = windows * WINDOW
    seg = np.zeros((need, ch))
    lo = max(start, 0)
    hi = min(start + need, len(x))
    if hi > lo:
        seg[lo - start : hi - start] = x[lo:hi]
    hann = 0.5 - 0.5 * np.cos(2 * np.pi * np.arange(WINDOW) / WINDOW)
    frames = seg.reshape(windows, WINDOW, ch) * hann[None, :, None]
    power = np.abs(np.fft.rfft(frames, axis=1)) ** 2
    # A full-scale sine (32768 peak) gives 0 dB: its Hann-windowed peak bins
    # sum to (32768 * WINDOW / 4)^2 * 1.5 ... scaled so that the sum of the
    # bins of a band is its mean square against 32768^2 / 2.
    scale = 1.0 / ((32768.0 * WINDOW / 4) ** 2 * 1.5) * 2
    return power * scale  # [window, bin, channel]


def db(p):
    return np.maximum(10 * np.log10(np.maximum(p, 1e-30)), FLOOR_DB)


def hole_region(rate):
    q = rate / 4
    return 0.935 * q, q


def main(argv):
    hole = None
    hole_from = None
    loud = 30.0
    spectrum = False
    args = []
    i = 0
    while i < len(argv):
        if argv[i] == "--hole":
            hole = (float(argv[i + 1]), float(argv[i + 2]))
            i += 3
        elif argv[i] == "--hole-from":
            hole_from = argv[i + 1]
            i += 2
        elif argv[i] == "--loud":
            loud = float(argv[i + 1])
            i += 2
        elif argv[i] == "--spectrum":
            spectrum = True
            i += 1
        else:
            args.append(argv[i])
            i += 1
    if len(args) != 2:
        sys.exit(__doc__)
    rate, ref = load(args[0])
    rate_t, test = load(args[1])
    if rate != rate_t or ref.shape[1] != test.shape[1]:
        sys.exit("rates or channel counts differ")
    d = delay_of(ref, test, rate)
    windows = len(ref) // WINDOW
    pr = window_powers(ref, 0, windows, rate)
    pt = window_powers(test, d, windows, rate)
    total = pr.sum(axis=(1, 2))
    top = db(total.max())
    loud_w = db(total) >= top - loud
    freqs = np.arange(WINDOW // 2 + 1) * rate / WINDOW
    if hole_from is not None:
        _, other = load(hole_from)
        po = window_powers(other, delay_of(ref, other, rate), windows, rate)
        lr = db(pr[loud_w].mean(axis=(0, 2)))
        lo = db(po[loud_w].mean(axis=(0, 2)))
        # The first bin of the top of the low band that the decode lacks.
        k = int(0.6 * WINDOW / 4)
        while k < WINDOW // 4 and lo[k] >= lr[k] - 10:
            k += 1
        hole = (freqs[k], rate / 4)
    if hole is None:
        hole = hole_region(rate)
    print(f"delay {d}")
    print(f"windows {windows} loud {int(loud_w.sum())}")

    def region(name, f0, f1):
        bins = (freqs >= f0) & (freqs < f1)
        if not bins.any():
            # No hole (a low band up to a quarter of the rate): nothing to compare.
            print(f"{name} {f0:.0f}-{f1:.0f} original {FLOOR_DB:.2f} test {FLOOR_DB:.2f} "
                  f"diff +0.00 error 0.00")
            return
        r = pr[loud_w][:, bins, :].sum(axis=1)  # [window, channel]
        t = pt[loud_w][:, bins, :].sum(axis=1)
        err = np.abs(db(r) - db(t)).mean()
        print(f"{name} {f0:.0f}-{f1:.0f} original {db(r.mean()):.2f} test {db(t.mean()):.2f} "
              f"diff {db(t.mean()) - db(r.mean()):+.2f} error {err:.2f}")

    region("hole", *hole)

    # What the neighbours can tell, per window: the geometric mean of the
    # level densities just under the hole and in band 0 clear of its lower
    # slope, of the original and of the test, against the hole's own.
    def density(p, f0, f1):
        bins = (freqs >= f0) & (freqs < f1)
        return p[loud_w][:, bins, :].mean(axis=1)

    q = rate / 4
    truth = density(pr, *hole) if hole[0] < hole[1] else None
    for name, p in (("original", pr), ("test", pt)) if hole[0] < hole[1] else ():
        guess = np.sqrt(density(p, hole[0] - 700, hole[0] - 100) * density(p, q + 400, q * 9 / 8))
        print(f"neighbours_{name} error {np.abs(db(truth) - db(guess)).mean():.2f}")
    for j in range(8):
        region(f"band{j}", (8 + j) * rate / 32, (9 + j) * rate / 32)
    if spectrum:
        lo = hole[0] - 1500
        hi = hole[1] + 1000
        f = lo
        while f < hi:
            bins = (freqs >= f) & (freqs < f + 100)
            if bins.any():
                r = pr[loud_w][:, bins, :].mean()
                t = pt[loud_w][:, bins, :].mean()
                print(f"spectrum {f:.0f} {db(r):.1f} {db(t):.1f}")
            f += 100


if __name__ == "__main__":
    main(sys.argv[1:])
