#!/bin/sh
# zeltodec's speed and memory, side by side with lame --decode decoding the
# same low band: lame's own MP3 of it (made with the bit rate and rate
# zeltolame gives lame, and with a header frame, so that lame --decode reads
# it to its end), for 60 s and 600 s of music at --abr 64 and 128.
#
#   tools/zlx_decoder/bench_zeltodec.sh [build-dir] [music.wav]
#
# Prints the median of five runs of each, the ratios (zeltodec with two
# threads and with one, over lame --decode) and zeltodec's peak memory for
# both lengths (it must not grow with the input).
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
. "$root/tools/bench_common.sh"
zeltolame=$build/wrapper/zeltolame
zeltodec=$build/zlx_decoder/zeltodec
zeltocodec=$build/codec_tool/zeltocodec
for program in "$zeltolame" "$zeltodec" "$zeltocodec"; do
    [ -x "$program" ] || { echo "build $program first (cmake --build $build)" >&2; exit 1; }
done
command -v lame >/dev/null || { echo "lame is not installed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The piece: the given music repeated to length, or the shared test piece.
piece() {
    if [ -n "${2:-}" ]; then
        sox "$2" -r 44100 -c 2 "$work/one.wav"
        sox "$work/one.wav" "$work/music$1.wav" repeat 1000 trim 0 "$1"
    else
        make_music "$1" "$work/music$1.wav"
    fi
}

for seconds in 60 600; do
    piece "$seconds" "${2:-}"
done
for abr in 64 128; do
    for seconds in 60 600; do
        "$zeltolame" --quiet --abr $abr "$work/music$seconds.wav" "$work/in$seconds.zlx" >/dev/null 2>&1
    done
    # The low band zeltolame hands lame, and lame's own MP3 of it.
    if [ $abr -lt 92 ]; then mode="-b -1"; rate=22.05; else mode="-b $(((abr - 90) / 20))"; rate=44.1; fi
    for seconds in 60 600; do
        # shellcheck disable=SC2086
        "$zeltocodec" -e $mode "$work/music$seconds.wav" "$work/low.wav" "$work/side.zt" 2>/dev/null
        lame --quiet --abr $((abr - 5)) -B 128 --resample $rate "$work/low.wav" "$work/low.mp3"
        two=$(time_median 5 "$zeltodec" "$work/in$seconds.zlx" "$work/out.wav")
        one=$(time_median 5 "$zeltodec" --threads 1 "$work/in$seconds.zlx" "$work/out.wav")
        lame_time=$(time_median 5 lame --quiet --decode "$work/low.mp3" "$work/lame.wav")
        echo "--abr $abr, $seconds s: zeltodec ${two}s (--threads 1 ${one}s)   lame --decode ${lame_time}s   ratio $(ratio "$two" "$lame_time") ($(ratio "$one" "$lame_time") on one thread)"
    done
    echo "--abr $abr, peak memory of zeltodec: 60 s $(peak_kb "$zeltodec" "$work/in60.zlx" "$work/out.wav") KiB   600 s $(peak_kb "$zeltodec" "$work/in600.zlx" "$work/out.wav") KiB"
done
