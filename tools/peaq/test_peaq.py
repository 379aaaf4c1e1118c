#!/usr/bin/python3
"""Sanity checks of peaq.py (no conformance items are available here):

    /usr/bin/python3 tools/peaq/test_peaq.py [MUSIC.wav]

MUSIC.wav defaults to the bundled examples/example.wav. Exits 1 when a check
fails; prints each grade.
"""

import os
import subprocess
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import peaq  # noqa: E402

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


def lowpass(x, cutoff_hz):
    """A brick-wall low-pass in the frequency domain (the whole piece at once)."""
    spectrum = np.fft.rfft(x, axis=0)
    freqs = np.fft.rfftfreq(x.shape[0], 1.0 / peaq.RATE_HZ)
    spectrum[freqs > cutoff_hz] = 0.0
    return np.fft.irfft(spectrum, n=x.shape[0], axis=0)


def main(argv):
    music_path = argv[0] if argv else os.path.join(ROOT, "examples", "example.wav")
    music = peaq.read_audio(music_path)
    failures = []

    def check(what, ok):
        print(("ok   " if ok else "FAIL ") + what)
        if not ok:
            failures.append(what)

    odg = lambda ref, test: peaq.measure(ref, test)[0]  # noqa: E731

    same = odg(music, music)
    check(f"identical files: ODG {same:.3f} within [-0.2, +0.22]", -0.2 <= same <= 0.22)

    rng = np.random.default_rng(18)
    power = np.mean(music**2)
    noise = rng.standard_normal(music.shape)
    by_snr = {snr: odg(music, music + noise * np.sqrt(power / 10.0**(snr / 10.0)))
              for snr in (20, 60)}
    check(f"white noise: ODG {by_snr[20]:.3f} at 20 dB SNR, {by_snr[60]:.3f} at 60 dB",
          by_snr[20] < by_snr[60] - 2.0 and by_snr[60] > -0.5)

    by_cutoff = {hz: odg(music, lowpass(music, hz)) for hz in (3500, 16000)}
    check(f"low-pass: ODG {by_cutoff[3500]:.3f} at 3.5 kHz, {by_cutoff[16000]:.3f} at 16 kHz",
          by_cutoff[3500] < by_cutoff[16000] - 1.5)

    # The level scale: a full-scale sine's band excitation peaks near the
    # playback level (92 dB SPL less the little the ear weighting takes at 1 kHz).
    ear = peaq.EarModel()
    t = np.arange(8 * peaq.FRAME)
    tone = np.sin(2.0 * np.pi * 1019.5 / peaq.RATE_HZ * t)
    peak_db = 10.0 * np.log10(ear.process(tone)["power"][2:6].max())
    check(f"full-scale 1019.5 Hz sine: peak bin at {peak_db:.2f} dB", abs(peak_db - 92.0) < 0.01)

    # The command line: a 44.1 kHz file is resampled, the grade printed.
    with tempfile.TemporaryDirectory() as work:
        copy = os.path.join(work, "same.wav")
        subprocess.run(["sox", "-D", "-V1", music_path, copy], check=True)
        out = subprocess.run([sys.executable, os.path.join(os.path.dirname(__file__), "peaq.py"),
                              music_path, copy], check=True, capture_output=True, text=True)
        printed = float(out.stdout)
        check(f"command line on a file and its copy: {printed:.3f}", -0.2 <= printed <= 0.22)

    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
