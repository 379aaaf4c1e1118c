#!/bin/sh
# Decoder speed and memory, side by side with sox doing the same job of
# bringing a 22.05 kHz stereo low band to 44.1 kHz.
#
#   tools/decoder/bench_decoder.sh [build-dir | path/to/zeltocodec]
#
# Prints the median of five runs of each, their ratio, and the decoder's
# peak memory for 60 s and 600 s of input (it must not grow).
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
. "$root/tools/bench_common.sh"
if [ -f "$build" ]; then
    codec=$build
else
    codec=$build/codec_tool/zeltocodec
fi
[ -x "$codec" ] || { echo "build zeltocodec first (cmake --build $build)" >&2; exit 1; }
command -v sox >/dev/null || { echo "sox is not installed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for seconds in 60 600; do
    make_music "$seconds" "$work/music$seconds.wav"
    "$codec" -e "$work/music$seconds.wav" "$work/low$seconds.wav" "$work/side$seconds.zt" 2>/dev/null
done

ours=$(time_median 5 "$codec" -d "$work/low60.wav" "$work/out.wav" "$work/side60.zt")
theirs=$(time_median 5 sox "$work/low60.wav" "$work/sox.wav" rate 44100)
echo "decode 60 s of 22.05 kHz stereo:  zeltocodec -d ${ours}s   sox rate 44100 ${theirs}s   ratio $(ratio "$ours" "$theirs")"
echo "peak memory of zeltocodec -d:  60 s input $(peak_kb "$codec" -d "$work/low60.wav" "$work/out.wav" "$work/side60.zt") KiB   600 s input $(peak_kb "$codec" -d "$work/low600.wav" "$work/out.wav" "$work/side600.zt") KiB"
