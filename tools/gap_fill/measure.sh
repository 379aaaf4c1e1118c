#!/bin/sh
# The hole under the rebuilt band, with and without zeltodec's fill, on one
# piece of music at 44.1 and 48 kHz and --abr 48, 64 and 96:
#
#   tools/gap_fill/measure.sh [--build DIR] [--off OPTIONS] [--on OPTIONS] MUSIC.wav
#
# For each case: the hole region (where the decode without the fill is more
# than 10 dB under the original), the long-term level and mean per-window
# error (512-frame windows, loud windows) of the hole and of band 0, and the
# change of each of the eight bands' long-term levels that the fill brings.
# The decodes are compared at their own rate (the original brought there by
# sox), so --abr 48's 32 kHz output is measured under 8 kHz.
# --off, --on: zeltodec's options without and with the fill (default
# "--no-gap-fill" and none).
# Option lists are split on purpose.
# shellcheck disable=SC2086
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/build
off_opts="--no-gap-fill"
on_opts=""
while [ $# -gt 1 ]; do
    case "$1" in
    --build) build=$2; shift 2 ;;
    --off) off_opts=$2; shift 2 ;;
    --on) on_opts=$2; shift 2 ;;
    *) break ;;
    esac
done
music=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
levels="/usr/bin/python3 $root/tools/gap_fill/hole_levels.py"
work=$(mktemp -d "${TMPDIR:-/tmp}/zelto-gap-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
for rate in 44100 48000; do
    sox -D -V1 "$music" -b 16 src.wav rate -v "$rate"
    for abr in 48 64 96; do
        "$build/wrapper/zeltolame" --quiet --abr "$abr" src.wav q.zlx >/dev/null 2>&1
        "$build/zlx_decoder/zeltodec" $off_opts q.zlx off.wav 2>/dev/null
        "$build/zlx_decoder/zeltodec" $on_opts q.zlx on.wav 2>/dev/null
        out_rate=$(soxi -r on.wav)
        sox -D -V1 src.wav ref.wav rate -v "$out_rate"
        echo "== $rate Hz --abr $abr (decoded at $out_rate Hz)"
        $levels --hole-from off.wav ref.wav off.wav | sed -n 's/^\(hole\|band0\) /without \1 /p'
        $levels --hole-from off.wav ref.wav on.wav >on.txt
        sed -n 's/^\(hole\|band0\) /with    \1 /p' on.txt
        $levels ref.wav off.wav | awk '/^band/ { print $1, $6 }' >off-bands.txt
        awk '/^band/ { print $1, $6 }' on.txt | paste -d' ' off-bands.txt - |
            awk '{ printf "%s %+.2f  ", $1, $4 - $2 } END { print "(band level change, dB)" }'
    done
done
