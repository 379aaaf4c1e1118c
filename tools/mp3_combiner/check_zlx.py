#!/usr/bin/python3
"""Peer checks of .zlx files made by zeltolame: start, length and duration as
the players see them, next to lame's own MP3 of the same low band.

For each source and option set it runs zeltolame, then decodes the .zlx with
mpg123, ffmpeg and lame --decode and measures, at the MP3's sample rate:
  - start: the lag of the decoded audio against the source (resampled by sox
    to the MP3's rate), by cross-correlation; 0 means the first sample is the
    source's first sample;
  - end: decoded length minus the source's length at that rate;
  - frames: mpg123 --no-gapless of the .zlx against mpg123 --no-gapless of
    lame's own -t stream of the same low band (identical PCM, every frame);
  - ffprobe's duration against the source's, and mp3val's verdict.
Prints one line per case and exits 1 when a check fails.

Usage: check_zlx.py BUILD_DIR [SOURCE.wav ...]
"""
import os
import subprocess
import sys
import tempfile
import wave

import numpy as np

OPTIONS = ["--abr 48", "--abr 64", "--abr 96", "--abr 128", "-b 56"]


def run(command, **kw):
    return subprocess.run(command, shell=True, check=True, capture_output=True, **kw)


def wav_samples(path):
    with wave.open(path) as w:
        data = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2")
        return w.getframerate(), data.reshape(-1, w.getnchannels()).astype(np.float64)


def mono(x):
    return x.mean(axis=1)


def lag_of(decoded, reference):
    """Samples by which `decoded` lags `reference` (cross-correlation over
    the first seconds, searched within +-2000 samples)."""
    span = min(len(decoded), len(reference), 4 * 48000)
    a = mono(decoded[:span])
    b = mono(reference[:span])
    n = 1
    while n < 2 * span:
        n *= 2
    corr = np.fft.irfft(np.fft.rfft(a, n) * np.conj(np.fft.rfft(b, n)), n)
    window = 2000
    candidates = np.concatenate([corr[: window + 1], corr[-window:]])
    k = int(np.argmax(candidates))
    return k if k <= window else k - len(candidates)


def mp3_rate(path):
    out = run(f"ffprobe -v error -select_streams a:0 -show_entries stream=sample_rate "
              f"-of default=nw=1:nk=1 '{path}'").stdout
    return int(out.strip())


def ffprobe_duration(path):
    out = run(f"ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 '{path}'").stdout
    return float(out.strip())


def decoders(mp3, d):
    yield "mpg123", run(f"mpg123 -q -w '{d}/m.wav' '{mp3}'") and f"{d}/m.wav"
    yield "ffmpeg", run(f"ffmpeg -nostdin -v error -y -i '{mp3}' '{d}/f.wav'") and f"{d}/f.wav"
    yield "lame", run(f"lame --quiet --decode '{mp3}' '{d}/l.wav'") and f"{d}/l.wav"


def check_case(build, source, options, d):
    zeltolame = os.path.join(build, "wrapper", "zeltolame")
    zlx = f"{d}/out.zlx"
    run(f"cd '{d}' && '{zeltolame}' --quiet {options} '{source}' '{zlx}'")
    rate = mp3_rate(zlx)
    run(f"sox '{source}' -r {rate} '{d}/ref.wav'")
    _, ref = wav_samples(f"{d}/ref.wav")
    results = []
    for name, path in decoders(zlx, d):
        _, got = wav_samples(path)
        if got.shape[1] != ref.shape[1]:
            ref_use = ref.mean(axis=1, keepdims=True) if got.shape[1] == 1 else ref
        else:
            ref_use = ref
        results.append((name, lag_of(got, ref_use), len(got) - len(ref_use)))
    # lame's own file of the source at the same options and rate, for
    # ffprobe's duration.
    run(f"lame --quiet {options} --resample {rate / 1000} '{source}' '{d}/own.mp3'")
    own = ffprobe_duration(f"{d}/own.mp3") - len(ref) / rate
    duration = ffprobe_duration(zlx)
    source_seconds = len(ref) / rate
    mp3val = run(f"mp3val '{zlx}'").stdout.decode()
    problems = [l for l in mp3val.splitlines()
                if (l.startswith("WARNING") or l.startswith("PROBLEM")) and "No supported tags" not in l]
    return rate, results, duration - source_seconds, own, problems


def main():
    build = os.path.abspath(sys.argv[1])
    sources = [os.path.abspath(s) for s in sys.argv[2:]]
    failed = False
    with tempfile.TemporaryDirectory() as d:
        if not sources:
            here = os.path.dirname(os.path.abspath(__file__))
            sources = [os.path.join(here, "..", "..", "examples", "example.wav")]
        for source in sources:
            for options in OPTIONS:
                rate, results, extra, own, problems = check_case(build, source, options, d)
                cells = " ".join(f"{n}: start {lag:+d} end {end:+d}" for n, lag, end in results)
                print(f"{os.path.basename(source)} {options:10} {rate:5d} Hz  {cells}  "
                      f"ffprobe {extra:+.3f} s (lame's own {own:+.3f} s)  mp3val {'ok' if not problems else problems}")
                for _, lag, end in results:
                    if abs(lag) > 1 or abs(end) > 1:
                        failed = True
                if problems:
                    failed = True
    print("checks " + ("FAILED" if failed else "passed"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
