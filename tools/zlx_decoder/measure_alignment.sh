#!/bin/sh
# How far the high band that zeltodec rebuilds lies from the low band it
# decodes, after zeltolame: a test signal of noise bursts goes through both
# programs, the output is split at 11 kHz, and the envelopes of the two
# halves are cross-correlated. Prints the offset in output frames; a block
# is 576 frames, a quarter block 144.
#
#   tools/zlx_decoder/measure_alignment.sh [build-dir] [--abr N]
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
abr=${3:-64}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# Bursts of 40 ms of white noise at irregular gaps, 6 s at 44.1 kHz.
sox -n -r 44100 -c 1 -b 16 burst.wav synth 0.04 whitenoise vol 0.5
sox -n -r 44100 -c 1 -b 16 gap1.wav trim 0 0.23
sox -n -r 44100 -c 1 -b 16 gap2.wav trim 0 0.41
sox -n -r 44100 -c 1 -b 16 gap3.wav trim 0 0.17
sox gap1.wav burst.wav gap2.wav burst.wav gap3.wav burst.wav gap1.wav burst.wav gap2.wav burst.wav \
    gap3.wav burst.wav gap2.wav burst.wav gap1.wav burst.wav gap3.wav burst.wav gap2.wav burst.wav \
    gap1.wav signal.wav
"$build/wrapper/zeltolame" --quiet --abr "$abr" signal.wav signal.zlx >/dev/null 2>&1
"$build/zlx_decoder/zeltodec" signal.zlx out.wav 2>/dev/null
sox out.wav low.wav sinc -10000
sox out.wav high.wav sinc 12000
offset=$(python3 "$root/tools/zlx_decoder/measure_alignment.py" low.wav high.wav)
echo "high band against low band after zeltolame --abr $abr and zeltodec: $offset frames (quarter block: 144)"
