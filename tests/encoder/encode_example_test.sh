#!/bin/sh
# The example program against zeltocodec -e on the bundled example: the same
# low-band samples (the WAV file's after its 44-byte header) and the same
# side-info stream, in each mode.
#
#   tests/encoder/encode_example_test.sh ENCODE_EXAMPLE ZELTOCODEC
set -eu
example_program=$1
codec=$2
here=$(cd "$(dirname "$0")" && pwd)
example=$here/../../examples/example.wav
work=$(mktemp -d "${TMPDIR:-/tmp}/zelto-encode-example-XXXXXX")
trap 'rm -rf "$work"' EXIT

for mode in "" "-b 1" "-r" "-r -b 1"; do
    # shellcheck disable=SC2086
    "$example_program" $mode "$example" "$work/low.raw" "$work/side.zt" >/dev/null
    # shellcheck disable=SC2086
    "$codec" -e $mode "$example" "$work/low.wav" "$work/side_codec.zt" 2>/dev/null
    tail -c +45 "$work/low.wav" | cmp - "$work/low.raw"
    cmp "$work/side_codec.zt" "$work/side.zt"
done
# A raw source from standard input gives the same bytes.
tail -c +45 "$example" | "$example_program" --raw 44100 2 - "$work/low.raw" "$work/side.zt" >/dev/null
"$codec" -e "$example" "$work/low.wav" "$work/side_codec.zt" 2>/dev/null
tail -c +45 "$work/low.wav" | cmp - "$work/low.raw"
cmp "$work/side_codec.zt" "$work/side.zt"
# Settings the encoder refuses end with a message and status 1.
if "$example_program" -b 9 "$example" "$work/low.raw" "$work/side.zt" 2>"$work/msg" >/dev/null; then
    echo "band 9 was taken" >&2
    exit 1
fi
grep -q . "$work/msg"
