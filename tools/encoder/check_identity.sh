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
. "$(dirname "$0")/../identity_inputs.sh"
identity_inputs "$work"

for input in $inputs; do
    name=$(basename "$input" .wav)
    for mode in $identity_modes; do
        opts=$(identity_options "$mode")
        # shellcheck disable=SC2086
        "$codec" -e $opts "$input" "$work/low.wav" "$work/side.zt" 2>"$work/messages" || true
        printf '%s %s low  %s\n' "$name" "$mode" "$(sha256sum <"$work/low.wav" | cut -c1-64)"
        printf '%s %s side %s\n' "$name" "$mode" "$(sha256sum <"$work/side.zt" | cut -c1-64)"
        printf '%s %s msg  %s\n' "$name" "$mode" "$(sha256sum <"$work/messages" | cut -c1-64)"
    done
done
