#!/bin/sh
# Pins every byte zeltocodec writes for the bundled example: the low band and
# side info of each encoder mode, and the decoded output of each in the three
# output codings. A change to a filter table, a converter's clock start or a
# coding shows up here as a changed digest.
#
#   tests/encoder/example_digests.sh ZELTOCODEC [--print]
#
# With --print, writes the digests instead of comparing them with
# example_digests.txt beside this script.
set -eu
codec=$1
here=$(cd "$(dirname "$0")" && pwd)
example=$here/../../examples/example.wav
work=$(mktemp -d "${TMPDIR:-/tmp}/zelto-digests-XXXXXX")
trap 'rm -rf "$work"' EXIT

digest() { sha256sum <"$1" | cut -c1-64; }
{
    for mode in "half:" "b0:-b 0" "b1:-b 1" "b2:-b 2" "b3:-b 3" "b7:-b 7" "r:-r" "rb1:-r -b 1"; do
        name=${mode%%:*}
        # shellcheck disable=SC2086
        "$codec" -e ${mode#*:} "$example" "$work/low.wav" "$work/side.zt" 2>/dev/null
        echo "$name low $(digest "$work/low.wav")"
        echo "$name side $(digest "$work/side.zt")"
        for coding in w l u; do
            "$codec" -d "-$coding" "$work/low.wav" "$work/out.wav" "$work/side.zt" 2>/dev/null
            echo "$name -$coding out $(digest "$work/out.wav")"
        done
    done
} >"$work/digests.txt"

if [ "${2:-}" = "--print" ]; then
    cat "$work/digests.txt"
    exit 0
fi
if ! diff -u "$here/example_digests.txt" "$work/digests.txt"; then
    echo "example_digests: zeltocodec's outputs for the example changed" >&2
    exit 1
fi
