#!/bin/sh
# Byte-identity check of the decoder's outputs, for refactoring and speed work
# that must not change one byte.
#
#   tools/decoder/check_identity.sh zeltocodec workdir > sums.txt
#
# Builds the inputs once in `workdir` (the bundled example plus sox-made
# noise, tones and bursts at 32, 44.1 and 48 kHz, mono and stereo, about 10 s
# each), encodes each in half-rate mode, with -b 0..3 and with -r (once, kept
# in `workdir`), decodes every low band with its side info as 16-bit, 32-bit
# (-l) and u-law (-u) output, and prints one sha256 line per decoded file and
# per message log. Compare two runs with diff.
set -eu
codec=$1
work=$2
. "$(dirname "$0")/../identity_inputs.sh"
identity_inputs "$work"

for input in $inputs; do
    name=$(basename "$input" .wav)
    for mode in $identity_modes; do
        opts=$(identity_options "$mode")
        low=$work/${name}_$mode.wav
        side=$work/${name}_$mode.zt
        if [ ! -f "$side" ]; then
            # shellcheck disable=SC2086
            "$codec" -e $opts "$input" "$low" "$side" 2>/dev/null || true
        fi
        for out in w l u; do
            "$codec" -d "-$out" "$low" "$work/out.wav" "$side" 2>"$work/messages" || true
            printf '%s %s -%s out %s\n' "$name" "$mode" "$out" "$(sha256sum <"$work/out.wav" | cut -c1-64)"
            printf '%s %s -%s msg %s\n' "$name" "$mode" "$out" "$(sha256sum <"$work/messages" | cut -c1-64)"
        done
    done
done

# Broken side info: a stream for another channel count, and a cut-off stream.
head -c 3000 "$work/in_44100_2_half.zt" >"$work/cut.zt"
for case in mismatch cut; do
    case $case in
    mismatch) low=$work/in_44100_2_half.wav side=$work/in_44100_1_half.zt ;;
    cut) low=$work/in_44100_2_half.wav side=$work/cut.zt ;;
    esac
    "$codec" -d "$low" "$work/out.wav" "$side" 2>"$work/messages" || true
    printf '%s out %s\n' "$case" "$(sha256sum <"$work/out.wav" | cut -c1-64)"
    printf '%s msg %s\n' "$case" "$(sha256sum <"$work/messages" | cut -c1-64)"
done
