#!/usr/bin/python3
"""Writes a listening page: index.html with its audio, spectrograms, listen.js
and listen.css beside it, for comparing Zelto with plain lame by ear.

  tools/report/listening_page.py [--build DIR] [--out DIR] [--seconds S]
                                 [--piece NAME FILE DESCRIPTION]... [FILE...]

For each piece and each of --abr 48, 64 and 96 the page carries the
original, plain lame decoded by mpg123, Zelto (zeltolame, then zeltodec) and
Zelto's low band as an ordinary MP3 player plays it (mpg123 on the .zlx),
all cut to the same excerpt (S seconds, default 10, from a third of the way
in; the whole piece when it is shorter) and aligned to the original at the
delay where the low bands correlate best. Audio is stored as 16-bit FLAC at
the original's rate. Each version shows its file bit rate, its spectrogram,
its high-band levels against the original's and the commands that made it.

--build: the build directory holding the programs (default build).
--out: where the page goes (default docs/listen); files of the same names
are replaced, others left alone.
--made-by: the command the page shows for making it again (default: this
one as it was called).
The page works from a local folder and without JavaScript (players and
pictures stay); with it, one click switches versions at the same position,
and a blind test plays two versions as X and Y in a random order.
"""
import argparse
import datetime
import html
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
ABR_RATES = (48, 64, 96)
MARGIN_SECONDS = 1.0   # encoded either side of the excerpt, so its edges code as in the piece
HIGH_BANDS = 8
MAX_RESIDUAL_DELAY = 1  # frames: a cut version must line up with the cut original
MIN_CORRELATION = 0.3   # below it the low bands are too unlike for a delay to mean anything


class Failure(Exception):
    pass


def run(args, cwd, log):
    """Runs one command in cwd; log gets it as the page shows it."""
    shown = [os.path.basename(args[0])] + [
        os.path.relpath(a, cwd) if os.path.isabs(a) and a.startswith(cwd) else a for a in args[1:]]
    log.append(" ".join(quote(a) for a in shown))
    done = subprocess.run(args, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True, check=False)
    if done.returncode != 0:
        raise Failure(f"{' '.join(shown)} failed ({done.returncode}): {done.stderr.strip()[-400:]}")
    return done.stdout


def quote(word):
    return word if re.fullmatch(r"[A-Za-z0-9_./=:+,-]+", word) else "'" + word.replace("'", "'\\''") + "'"


def sound_info(name):
    out = subprocess.run(["soxi", name], capture_output=True, text=True, check=True).stdout
    rate = int(re.search(r"Sample Rate\s*:\s*(\d+)", out).group(1))
    channels = int(re.search(r"Channels\s*:\s*(\d+)", out).group(1))
    frames = int(re.search(r"= (\d+) samples", out).group(1))
    return rate, channels, frames


def coded_bands(rate, abr):
    """(first, last) of the eight high bands of `rate` that Zelto rebuilds in
    the mode zeltolame picks for `abr`, or None: a band counts when at least
    half of it lies in the rebuilt range."""
    if abr < 60:
        coded_rate, first_band = 32000, 0
    else:
        coded_rate = rate
        first_band = min(int((abr - 90) / 20), 3) if abr >= 92 else 0
    half = coded_rate // 2
    count = 7 if half == 16000 else 6 if half == 22050 else 5
    lo, hi = (first_band + 8) * coded_rate / 32, (count + 8) * coded_rate / 32
    chosen = []
    for j in range(HIGH_BANDS):
        b0, b1 = (8 + j) * rate / 32, (9 + j) * rate / 32
        if min(b1, hi) - max(b0, lo) >= (b1 - b0) / 2:
            chosen.append(j)
    return (chosen[0], chosen[-1]) if chosen else None


def band_levels(levels, original, test, bands, cwd, log):
    args = [levels]
    if bands:
        args += ["-b", str(bands[0]), str(bands[1])]
    out = run(args + [original, test], cwd, log)
    result = {}
    for line in out.splitlines():
        words = line.split()
        if words:
            result[words[0]] = words[1:]
    return {
        "delay": int(result["delay"][0]),
        "correlation": float(result["correlation"][0]),
        "original": [float(v) for v in result["level_original"]],
        "test": [float(v) for v in result["level_test"]],
        "error": None if result["error"][0] == "n/a" else float(result["error"][0]),
    }


class Version:
    def __init__(self, key, label, what):
        self.key, self.label, self.what = key, label, what
        self.commands = []
        self.kbps = ""
        self.kbps_note = ""
        self.levels = None
        self.bands = None
        self.flac = self.png = ""


def make_piece(prog, name, source, description, seconds, out, work):
    """Encodes, decodes, aligns and cuts one piece; returns its page record."""
    wd = os.path.join(work, name)
    os.makedirs(wd)
    src_copy = os.path.join(wd, os.path.basename(source))
    shutil.copyfile(source, src_copy)
    prep = []
    try:
        rate, channels, frames = sound_info(src_copy)
    except (subprocess.CalledProcessError, AttributeError):
        # Not a file sox reads (AAC, Opus in MP4, ...): ffmpeg makes it a WAV first.
        if shutil.which("ffmpeg") is None:
            raise Failure(f"sox cannot read {source}, and ffmpeg is not there") from None
        decoded = os.path.join(wd, "source.wav")
        run(["ffmpeg", "-nostdin", "-v", "error", "-i", src_copy, "-c:a", "pcm_s16le", decoded], wd, prep)
        src_copy = decoded
        rate, channels, frames = sound_info(src_copy)
    length = min(frames, int(round(seconds * rate)))
    start = max(0, min(frames // 3, frames - length))
    margin = int(MARGIN_SECONDS * rate)
    seg_start = max(0, start - margin)
    seg_frames = min(frames, start + length + margin) - seg_start
    offset = start - seg_start
    seg_seconds = seg_frames / rate
    run(["sox", "-D", src_copy, "-b", "16", os.path.join(wd, "segment.wav"),
         "trim", f"{seg_start}s", f"{seg_frames}s"], wd, prep)

    def cut(version, decoded):
        """Aligns `decoded` to the segment and cuts the excerpt from it."""
        log = version.commands
        decoded_rate = sound_info(os.path.join(wd, decoded))[0]
        if decoded_rate != rate:
            # No dither: its noise would count as high-band level.
            at_rate = decoded.replace(".wav", f"-{rate}.wav")
            run(["sox", "-D", "-V1", decoded, at_rate, "rate", "-v", str(rate)], wd, log)
            decoded = at_rate
        found = band_levels(prog["levels"], "segment.wav", decoded, None, wd, log)
        delay = found["delay"]
        if found["correlation"] < MIN_CORRELATION:
            # Silence, or nothing like the original: no delay to trust.
            print(f"listening_page: {name}: {version.label} does not follow the original "
                  f"(correlation {found['correlation']:.2f}); cut without a delay", file=sys.stderr)
            delay = 0
        first = offset + delay
        cut_name = decoded.replace(".wav", "-cut.wav")
        effects = ["pad", f"{-first}s", "trim", "0s", f"{length}s"] if first < 0 else \
            ["trim", f"{first}s", f"{length}s"]
        # Pad, then trim again: a version that ends early is filled with silence.
        run(["sox", "-D", decoded, cut_name] + effects + ["pad", "0s", f"{length}s", "trim", "0s", f"{length}s"],
            wd, log)
        finish(version, cut_name)

    def finish(version, cut_name):
        log = version.commands
        measured = band_levels(prog["levels"], "original-cut.wav", cut_name, version.bands, wd, log)
        if measured["correlation"] >= MIN_CORRELATION and abs(measured["delay"]) > MAX_RESIDUAL_DELAY:
            raise Failure(f"{name}: {version.label} is off the original by {measured['delay']} frames after the cut")
        version.levels = measured
        version.flac = f"{name}-{version.key}.flac"
        version.png = f"{name}-{version.key}.png"
        run(["sox", cut_name, os.path.join(out, version.flac)], wd, log)
        log[-1] = log[-1].replace(os.path.join(out, ""), "")
        subprocess.run(["sox", os.path.join(out, version.flac), "-n", "remix", "-", "spectrogram",
                        "-x", "480", "-y", "129", "-q", "16", "-z", "100", "-t", version.label,
                        "-c", "", "-o", os.path.join(out, version.png)], check=True,
                       capture_output=True)

    versions = []
    original = Version("original", "Original", "The original, 16-bit PCM.")
    original.kbps = f"{rate * channels * 16 / 1000:.1f}"
    original.kbps_note = " (16-bit PCM)"
    original.commands = prep[:]
    run(["sox", "-D", "segment.wav", "original-cut.wav", "trim", f"{offset}s", f"{length}s"], wd,
        original.commands)
    finish(original, "original-cut.wav")
    versions.append(original)

    groups = []
    for abr in ABR_RATES:
        bands = coded_bands(rate, abr)
        lame = Version(f"lame-{abr}", f"lame --abr {abr}",
                       f"Plain lame at --abr {abr}, decoded by mpg123: an ordinary MP3 of about the same size.")
        zelto = Version(f"zelto-{abr}", f"Zelto --abr {abr}",
                        f"zeltolame --abr {abr}, decoded by zeltodec: the low band from the MP3 frames, "
                        "the upper band rebuilt from the side info hidden in them.")
        low = Version(f"low-{abr}", f"Zelto --abr {abr}, plain player",
                      f"The same .zlx file played by an ordinary MP3 player (mpg123): "
                      "the low band alone, the side info unused.")
        for v in (lame, zelto, low):
            v.bands = bands
        mp3, zlx = f"lame-{abr}.mp3", f"zelto-{abr}.zlx"
        run(["lame", "--quiet", "--abr", str(abr), "segment.wav", mp3], wd, lame.commands)
        run(["mpg123", "-q", "-w", f"lame-{abr}.wav", mp3], wd, lame.commands)
        lame.kbps = f"{os.path.getsize(os.path.join(wd, mp3)) * 8 / seg_seconds / 1000:.1f}"
        cut(lame, f"lame-{abr}.wav")
        run([prog["zeltolame"], "--quiet", "--abr", str(abr), "segment.wav", zlx], wd, zelto.commands)
        run([prog["zeltodec"], zlx, f"zelto-{abr}.wav"], wd, zelto.commands)
        zelto.kbps = f"{os.path.getsize(os.path.join(wd, zlx)) * 8 / seg_seconds / 1000:.1f}"
        low.commands = zelto.commands[:1]
        low.kbps = zelto.kbps
        low.kbps_note = " (the same .zlx file)"
        cut(zelto, f"zelto-{abr}.wav")
        run(["mpg123", "-q", "-w", f"low-{abr}.wav", zlx], wd, low.commands)
        cut(low, f"low-{abr}.wav")
        groups.append((abr, [lame, zelto, low]))
        versions += [lame, zelto, low]
    return {
        "name": name, "description": description, "rate": rate, "channels": channels,
        "length": length, "start": start, "original": original, "groups": groups,
        "versions": versions, "source": os.path.basename(source),
    }


def esc(text):
    return html.escape(str(text), quote=True)


def levels_table(piece, version):
    rate = piece["rate"]
    lv = version.levels
    heads = "".join(f"<th title=\"{(8 + j) * rate / 32000:.1f}–{(9 + j) * rate / 32000:.1f} kHz\">"
                    f"{(8 + j) * rate / 32000:.1f}</th>" for j in range(HIGH_BANDS))
    levels = "".join(f"<td>{v:.0f}</td>" for v in lv["test"])
    rows = f"<tr><th title=\"level in dB\">dB</th>{levels}</tr>"
    if version.key != "original":
        chosen = range(version.bands[0], version.bands[1] + 1) if version.bands else ()
        mark = ' class="rebuilt"'
        diffs = "".join(f"<td{mark if j in chosen else ''}>{t - o:+.0f}</td>"
                        for j, (t, o) in enumerate(zip(lv["test"], lv["original"])))
        rows += f"<tr><th title=\"level against the original\">± orig.</th>{diffs}</tr>"
    caption = "High-band levels (dB) by the band's lower edge (kHz)"
    if version.key != "original":
        caption += ", and the difference from the original's"
        if lv["error"] is None:
            caption += "; no loud window, so no mean error"
        elif version.bands:
            caption += (f"; mean level error {lv['error']:.1f} dB over the bands Zelto rebuilds "
                        "at this rate (shaded)")
    return (f"<div class=\"levels\"><table><tr><th>kHz</th>{heads}</tr>{rows}</table></div>"
            f"<p class=\"caption\">{esc(caption)}</p>")


def version_html(piece, version):
    duration = piece["length"] / piece["rate"]
    error = version.levels["error"]
    short = "" if version.key == "original" or error is None else f", level error {error:.1f} dB"
    commands = "\n".join(esc(c) for c in version.commands)
    return f"""<article class="version" id="{esc(piece['name'])}-{esc(version.key)}" data-key="{esc(version.key)}" data-label="{esc(version.label)}">
<h4>{esc(version.label)}</h4>
<p class="what">{esc(version.what)}</p>
<audio controls preload="metadata" src="{esc(version.flac)}" data-duration="{duration:.6f}"></audio>
<p class="facts"><span class="kbps">{esc(version.kbps)} kbit/s{esc(version.kbps_note)}</span>{esc(short)} · <a href="{esc(version.flac)}">FLAC</a></p>
<img src="{esc(version.png)}" width="{png_size(version.png)[0]}" height="{png_size(version.png)[1]}" alt="Spectrogram of {esc(version.label)}">
{levels_table(piece, version)}
<details><summary>How it was made</summary><pre>{commands}</pre></details>
</article>
"""


PNG_SIZES = {}


def png_size(name):
    return PNG_SIZES.get(name, (0, 0))


def read_png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    return int.from_bytes(head[16:20], "big"), int.from_bytes(head[20:24], "big")


def piece_html(piece):
    rate, length = piece["rate"], piece["length"]
    shape = "mono" if piece["channels"] == 1 else "stereo" if piece["channels"] == 2 else f"{piece['channels']} channels"
    parts = [f"""<section class="piece" id="{esc(piece['name'])}" data-name="{esc(piece['name'])}">
<h2>{esc(piece['description'])}</h2>
<p>{length / rate:.2f} s from {piece['start'] / rate:.2f} s into <code>{esc(piece['source'])}</code>, {rate / 1000:g} kHz {shape}.</p>
<div class="compare" hidden></div>
<div class="blind" hidden></div>
<h3>Original</h3>
<div class="versions">
{version_html(piece, piece['original'])}</div>
"""]
    for abr, versions in piece["groups"]:
        parts.append(f"<h3>At <code>--abr {abr}</code></h3>\n<div class=\"versions\">\n")
        parts += [version_html(piece, v) for v in versions]
        parts.append("</div>\n")
    parts.append("</section>\n")
    return "".join(parts)


def tool_versions():
    def first(args):
        try:
            out = subprocess.run(args, capture_output=True, text=True, check=False)
            return (out.stdout or out.stderr).strip().splitlines()[0]
        except (OSError, IndexError):
            return "?"
    lame = re.sub(r" \(.*", "", first(["lame", "--version"]))
    sox = re.sub(r".*SoX v", "SoX ", first(["sox", "--version"]))
    return f"{lame}, {first(['mpg123', '--version'])} and {sox}"


def page_html(pieces, regenerate):
    players = sum(len(p["versions"]) for p in pieces)
    made = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    body = "".join(piece_html(p) for p in pieces)
    return f"""<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Zelto: listen to it</title>
<link rel="stylesheet" href="listen.css">
</head>
<body>
<header>
<h1>Zelto: listen to it</h1>
<p>Each piece as it is, through plain <code>lame</code> and through Zelto at the same <code>--abr</code> setting, and the Zelto file as an ordinary MP3 player plays it (its low band only). Every version is cut to the same excerpt, lined up with the original to the frame and stored losslessly (FLAC), so what you hear is the coder, not the container. Listen with headphones, at a comfortable level.</p>
<p id="status" data-ready="0" data-players="{players}">{players} players; the count of those loaded needs JavaScript.</p>
<noscript><p>With JavaScript on, this page also switches between versions at the same position with one click and runs a blind test.</p></noscript>
</header>
<main>
{body}</main>
<footer>
<h2>How the page was made</h2>
<p>By <code>tools/report/listening_page.py</code> on {made}, with {esc(tool_versions())}. Regenerate with</p>
<pre>{esc(regenerate)}</pre>
<p>Each version's commands are under "How it was made" (run in a scratch folder; <code>zeltolame</code>, <code>zeltodec</code> and <code>zelto_band_levels</code> come from the build). The piece is first cut to the excerpt with {MARGIN_SECONDS:g} s either side where the piece has it, so the coders start and end as they would inside the piece. Versions at another rate (the 16 kHz low band of <code>--abr 48</code>, the half-rate low band) are brought to the original's rate with <code>sox -D rate -v</code>. <code>zelto_band_levels</code> finds the delay where the low bands (mono mix, low-passed at a fifth of the rate) correlate best; the excerpt is cut at that delay and measured again against the cut original, where it must line up within {MAX_RESIDUAL_DELAY} frame.</p>
<p>Levels: the eight bands from a quarter of the rate up, each 1/32 of the rate wide, in dB against a full-scale sine (floored at -100 dB), as the mean square over the windows of 512 frames whose level is within 30 dB of the loudest; "± orig." is the version's level minus the original's in the same windows. Spectrograms: sox <code>spectrogram</code> of the mono mix.</p>
</footer>
<script src="listen.js"></script>
</body>
</html>
"""


def slug(text):
    return re.sub(r"[^a-z0-9]+", "-", text.lower()).strip("-") or "piece"


def main():
    parser = argparse.ArgumentParser(description="Writes the listening page.")
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--out", default=os.path.join(ROOT, "docs", "listen"))
    parser.add_argument("--seconds", type=float, default=10.0)
    parser.add_argument("--made-by", help="the command to show for regenerating the page")
    parser.add_argument("--piece", nargs=3, action="append", default=[], metavar=("NAME", "FILE", "DESCRIPTION"))
    parser.add_argument("files", nargs="*")
    args = parser.parse_args()
    if not 1 <= args.seconds <= 60:
        parser.error("--seconds must be 1 to 60")
    pieces_in = [(slug(n), os.path.abspath(f), d) for n, f, d in args.piece]
    pieces_in += [(slug(os.path.splitext(os.path.basename(f))[0]), os.path.abspath(f), os.path.basename(f))
                  for f in args.files]
    if not pieces_in:
        pieces_in = [("example", os.path.join(ROOT, "examples", "example.wav"),
                      "examples/example.wav (the bundled example)")]
    names = [p[0] for p in pieces_in]
    if len(set(names)) != len(names):
        parser.error("two pieces have the same name")
    build = os.path.abspath(args.build)
    prog = {
        "zeltolame": os.environ.get("ZELTOLAME", os.path.join(build, "wrapper", "zeltolame")),
        "zeltodec": os.environ.get("ZELTODEC", os.path.join(build, "zlx_decoder", "zeltodec")),
        "levels": os.path.join(build, "tools", "report", "zelto_band_levels"),
    }
    for tool in ("sox", "soxi", "lame", "mpg123"):
        if shutil.which(tool) is None:
            sys.exit(f"listening_page: {tool} is needed")
    for path in prog.values():
        if not os.access(path, os.X_OK):
            sys.exit(f"listening_page: {path} is not built")
    out = os.path.abspath(args.out)
    os.makedirs(out, exist_ok=True)
    pieces = []
    with tempfile.TemporaryDirectory(prefix="zelto-listen-") as work:
        try:
            for name, source, description in pieces_in:
                if not os.path.isfile(source):
                    raise Failure(f"cannot read {source}")
                pieces.append(make_piece(prog, name, source, description, args.seconds, out, work))
        except Failure as failure:
            sys.exit(f"listening_page: {failure}")
    for p in pieces:
        for v in p["versions"]:
            PNG_SIZES[v.png] = read_png_size(os.path.join(out, v.png))
    for asset in ("listen.js", "listen.css"):
        shutil.copyfile(os.path.join(HERE, asset), os.path.join(out, asset))
    regenerate = args.made_by or "tools/report/listening_page.py " + " ".join(quote(a) for a in sys.argv[1:])
    with open(os.path.join(out, "index.html"), "w", encoding="utf-8") as f:
        f.write(page_html(pieces, regenerate.strip()))
    print(f"listening_page: wrote {os.path.join(out, 'index.html')}", file=sys.stderr)


if __name__ == "__main__":
    main()
