#!/usr/bin/python3
"""Objective grades (peaq.py beside this file) of Zelto and plain lame on real music.

    /usr/bin/python3 tools/peaq/measure.py [--build DIR] [--abr N[,N...]]
        [--variants LIST] [--on OPTIONS] [--jobs N] [MUSIC ...]

For each piece and each --abr setting, the original against:
  lame      plain `lame --abr N`, decoded by `mpg123 -w`
  low       Zelto's low band alone: `zeltolame --abr N`'s .zlx played by `mpg123 -w`
  nofill    the .zlx decoded by `zeltodec --no-gap-fill`
  fill      the .zlx decoded by `zeltodec` (with --on's options, default none)
Each piece is 12 s of 44.1 kHz stereo; every version is brought to 48 kHz
(`sox rate -v`), aligned to the original by cross-correlation and cut to the
10 s from 1 s in, so that the coders' start and end do not weigh in.
MUSIC: sound files (anything ffmpeg reads), 12 s from 20 s in; without any,
race1-jt, freezingpoint and spunkyrace-ks from Debian's extremetuxracer-data
(the report's real music).
Prints a Markdown table of ODGs per piece, with the mean of the pieces.
"""

import argparse
import os
import shlex
import subprocess
import sys
import tempfile
from concurrent.futures import ProcessPoolExecutor

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import peaq  # noqa: E402

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
ETR = "/usr/share/games/etr/music"
TRACKS = ["race1-jt", "freezingpoint", "spunkyrace-ks"]
PIECE_START_S = 20
PIECE_S = 12
MARGIN_S = 1
MEASURED_S = 10
MAX_LAG = 8000      # samples at 48 kHz either way
VARIANTS = ["lame", "low", "nofill", "fill"]
LABELS = {"lame": "plain lame", "low": "Zelto low band alone",
          "nofill": "zeltodec --no-gap-fill", "fill": "zeltodec (gap fill)"}


def run(cmd, cwd):
    subprocess.run(cmd, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def aligned(reference, decoded):
    """decoded (samples x channels) shifted to line up with reference."""
    a = reference.mean(axis=1)
    b = decoded.mean(axis=1)
    n = 1 << int(np.ceil(np.log2(len(a) + len(b))))
    c = np.fft.irfft(np.fft.rfft(b, n) * np.conj(np.fft.rfft(a, n)), n)
    lags = np.concatenate([np.arange(0, MAX_LAG), np.arange(-MAX_LAG, 0)])
    lag = int(lags[np.argmax(np.concatenate([c[:MAX_LAG], c[-MAX_LAG:]]))])
    out = np.zeros_like(reference)
    if lag >= 0:
        part = decoded[lag:lag + len(reference)]
        out[:len(part)] = part
    else:
        part = decoded[:len(reference) + lag]
        out[-lag:-lag + len(part)] = part
    return out


def decode_versions(args, piece, abr, work):
    """Writes the versions' WAV files; returns {variant: path}."""
    zeltolame = os.path.join(args.build, "wrapper", "zeltolame")
    zeltodec = os.path.join(args.build, "zlx_decoder", "zeltodec")
    out = {}
    if "lame" in args.variants:
        run(["lame", "--quiet", "--abr", str(abr), piece, "plain.mp3"], work)
        run(["mpg123", "-q", "-w", "lame.wav", "plain.mp3"], work)
        out["lame"] = "lame.wav"
    if set(args.variants) & {"low", "nofill", "fill"}:
        run([zeltolame, "--quiet", "--abr", str(abr), piece, "q.zlx"], work)
    if "low" in args.variants:
        run(["mpg123", "-q", "-w", "low.wav", "q.zlx"], work)
        out["low"] = "low.wav"
    if "nofill" in args.variants:
        run([zeltodec, "--no-gap-fill", "q.zlx", "nofill.wav"], work)
        out["nofill"] = "nofill.wav"
    if "fill" in args.variants:
        run([zeltodec] + shlex.split(args.on) + ["q.zlx", "fill.wav"], work)
        out["fill"] = "fill.wav"
    return {k: os.path.join(work, v) for k, v in out.items()}


def grade_case(job):
    args, name, piece, abr = job
    with tempfile.TemporaryDirectory(prefix="zelto-peaq-") as work:
        reference = peaq.read_audio(piece)
        first = MARGIN_S * peaq.RATE_HZ
        length = MEASURED_S * peaq.RATE_HZ
        grades = {}
        for variant, path in decode_versions(args, piece, abr, work).items():
            test = aligned(reference, peaq.read_audio(path))
            grades[variant] = peaq.measure(reference[first:first + length],
                                           test[first:first + length])[0]
    return name, abr, grades


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--abr", default="48,64,96")
    parser.add_argument("--variants", default=",".join(VARIANTS))
    parser.add_argument("--on", default="", help="zeltodec's options for the fill variant")
    parser.add_argument("--jobs", type=int, default=3)
    parser.add_argument("music", nargs="*")
    args = parser.parse_args(argv)
    args.build = os.path.abspath(args.build)
    args.variants = [v for v in args.variants.split(",") if v]
    sources = args.music or [os.path.join(ETR, t + ".ogg") for t in TRACKS]
    with tempfile.TemporaryDirectory(prefix="zelto-peaq-pieces-") as pieces_dir:
        pieces = []
        for source in sources:
            name = os.path.splitext(os.path.basename(source))[0]
            piece = os.path.join(pieces_dir, name + ".wav")
            run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-ss", str(PIECE_START_S),
                 "-t", str(PIECE_S), "-i", os.path.abspath(source), "-ar", "44100", "-ac", "2",
                 "-c:a", "pcm_s16le", piece], pieces_dir)
            pieces.append((name, piece))
        jobs = [(args, name, piece, int(abr)) for abr in args.abr.split(",")
                for name, piece in pieces]
        with ProcessPoolExecutor(max_workers=args.jobs) as pool:
            results = list(pool.map(grade_case, jobs))
    names = [name for name, _ in pieces]
    print("| --abr | version | " + " | ".join(names) + " | mean |")
    print("|---|---|" + "---:|" * (len(names) + 1))
    for abr in [int(a) for a in args.abr.split(",")]:
        for variant in args.variants:
            row = [grades[variant] for n in names for name, a, grades in results
                   if name == n and a == abr]
            cells = " | ".join(f"{g:.2f}" for g in row)
            print(f"| {abr} | {LABELS[variant]} | {cells} | **{np.mean(row):.2f}** |")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
