#!/bin/sh
# Byte-identity check of the encoder's outputs across a set of inputs and
# every mode, for refactoring and speed work that must not change one byte.
#
#   tools/encoder/check_identity.sh zeltocodec workdir > sums.txt
#
# Builds the inputs once in `workdir` (the bundled example plus sox-made
# noise, tones and bursts at 32, 44.1 and 48 kHz, mono and stereo, 10 s each),
# encodes each in half-rate mode, with -b 0..3 and with -r, and prints one
# sha256 line per low-band file and side-info stream. Compare two runs with
# diff.
set -eu
codec=$1
work=$2
command -v sox >/dev/null || { echo "sox is not installed" >&2; exit 1; }
mkdir -p "$work"
here=$(cd "$(dirname "$0")/../.." && pwd)

make_input() { # rate channels file
    [ -f "$3" ] && return 0
    sox -R -n -r "$1" -c "$2" -b 16 "$work/noise.wav" synth 3 pinknoise vol 0.4
    sox -R -n -r "$1" -c "$2" -b 16 "$work/tone1.wav" synth 3 sine 3000 vol 0.3
    sox -R -n -r "$1" -c "$2" -b 16 "$work/tone3.wav" synth 3 sine 12500 vol 0.2
    sox -R -m "$work/tone1.wav" "$work/tone3.wav" "$work/tones.wav"
    sox -R -n -r "$1" -c "$2" -b 16 "$work/tone2.wav" synth 1 sine 11000-14500 vol 0.25
    sox -R -n -r "$1" -c "$2" -b 16 "$work/burst.wav" synth 3 whitenoise synth 3 square amod 2.5 vol 0.6
    sox -R "$work/noise.wav" "$work/tones.wav" "$work/tone2.wav" "$work/burst.wav" "$3"
    rm -f "$work/noise.wav" "$work/tone1.wav" "$work/tone3.wav" "$work/tones.wav" "$work/tone2.wav" "$work/burst.wav"
}

inputs="$here/examples/example.wav"
for rate in 32000 44100 48000; do
    for ch in 1 2; do
        make_input "$rate" "$ch" "$work/in_${rate}_${ch}.wav"
        inputs="$inputs $work/in_${rate}_${ch}.wav"
    done
done

for input in $inputs; do
    name=$(basename "$input" .wav)
    for mode in half b0 b1 b2 b3 r rb1; do
        case $mode in
        half) opts="" ;;
        b*) opts="-b ${mode#b}" ;;
        r) opts="-r" ;;
        rb1) opts="-r -b 1" ;;
        esac
        # shellcheck disable=SC2086
        "$codec" -e $opts "$input" "$work/low.wav" "$work/side.zt" 2>"$work/messages" || true
        printf '%s %s low  %s\n' "$name" "$mode" "$(sha256sum <"$work/low.wav" | cut -c1-64)"
        printf '%s %s side %s\n' "$name" "$mode" "$(sha256sum <"$work/side.zt" | cut -c1-64)"
        printf '%s %s msg  %s\n' "$name" "$mode" "$(sha256sum <"$work/messages" | cut -c1-64)"
    done
done
