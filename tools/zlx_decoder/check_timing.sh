#!/bin/sh
# zeltodec's timing on music: at --abr 48, 64, 96 and 128, from 32, 44.1 and
# 48 kHz sources, mono and stereo, cut in the middle of the music, prints for
# each the lag of the output against the original (output frames, by
# cross-correlation; a block is 576 or 384), the length difference and the
# level of the last 100 ms. With a header frame the length is the
# original's (within one frame); without one it runs past by less than a
# block. The 44.1 and 48 kHz sources at --abr 48 go through the 32 kHz
# converter and are compared with sox's resampling of the original.
#
#   tools/zlx_decoder/check_timing.sh [build-dir] [music.wav] [zeltolame options]
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
music=${2:-$root/examples/example.wav}
if [ $# -ge 2 ]; then shift 2; else shift $#; fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python=/usr/bin/python3
[ -x "$python" ] || python=python3
for rate in 32000 44100 48000; do
    for channels in 1 2; do
        sox "$music" -r $rate -c $channels "$work/in.wav" trim 0.31 2.713
        for abr in 48 64 96 128; do
            "$build/wrapper/zeltolame" --quiet "$@" --abr $abr "$work/in.wav" "$work/in.zlx" >/dev/null 2>&1
            "$build/zlx_decoder/zeltodec" "$work/in.zlx" "$work/out.wav" 2>/dev/null
            reference=$work/in.wav
            if [ $abr -lt 60 ] && [ $rate -ne 32000 ]; then
                sox "$work/in.wav" -r 32000 "$work/ref.wav"
                reference=$work/ref.wav
            fi
            printf '%5d Hz %d ch --abr %3d: %s\n' $rate $channels $abr \
                "$("$python" "$root/tools/zlx_decoder/check_timing.py" "$reference" "$work/out.wav")"
        done
    done
done
