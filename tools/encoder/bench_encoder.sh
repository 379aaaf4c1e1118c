#!/bin/sh
# Encoder speed and memory next to sox on the same 44.1 kHz stereo music.
#
#   tools/encoder/bench_encoder.sh [zeltocodec] [runs]
#
# Builds a 60 s and a 600 s file by repeating the bundled example, then times
# `zeltocodec -e` in half-rate mode and with -b 1 against
# `sox in.wav out.wav rate 22050`, each the median of `runs` runs (5 by
# default). Prints the times side by side, their ratios (encoder / sox; at
# most 1.0 is the goal) and the peak resident memory of 60 s and 600 s
# encodes, which should be the same.
set -eu
cd "$(dirname "$0")/../.."
codec=${1:-build/codec_tool/zeltocodec}
runs=${2:-5}
[ -x "$codec" ] || { echo "no encoder at $codec (build the zeltocodec target first)" >&2; exit 1; }
command -v sox >/dev/null || { echo "sox is not installed" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is not installed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sox examples/example.wav "$work/in60.wav" repeat 14
sox examples/example.wav "$work/in600.wav" repeat 149

# Median wall time in seconds of `runs` runs of the command (nanosecond
# clock: /usr/bin/time rounds to 10 ms, too coarse for these ratios).
median_time() {
    i=0
    : >"$work/times"
    while [ "$i" -lt "$runs" ]; do
        start=$(date +%s%N)
        "$@" >/dev/null 2>&1
        end=$(date +%s%N)
        echo "$start $end" | awk '{ printf "%.4f\n", ($2 - $1) / 1e9 }' >>"$work/times"
        i=$((i + 1))
    done
    sort -n "$work/times" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

# Peak resident memory in KiB of one run.
peak_kib() {
    /usr/bin/time -f "%M" -o "$work/m" "$@" >/dev/null 2>&1
    cat "$work/m"
}

sox_t=$(median_time sox "$work/in60.wav" "$work/sox.wav" rate 22050)
half_t=$(median_time "$codec" -e "$work/in60.wav" "$work/low.wav" "$work/side.zt")
full_t=$(median_time "$codec" -e -b 1 "$work/in60.wav" "$work/low.wav" "$work/side.zt")

echo "60 s of 44.1 kHz stereo, median of $runs runs (seconds):"
printf '  %-28s %8s %8s\n' "" time "vs sox"
printf '  %-28s %8s %8s\n' "sox rate 22050" "$sox_t" 1.00
printf '  %-28s %8s %8s\n' "zeltocodec -e (half rate)" "$half_t" "$(awk -v a="$half_t" -v b="$sox_t" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')"
printf '  %-28s %8s %8s\n' "zeltocodec -e -b 1" "$full_t" "$(awk -v a="$full_t" -v b="$sox_t" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')"

echo "peak resident memory (KiB):"
printf '  %-28s %8s %8s\n' "" 60s 600s
printf '  %-28s %8s %8s\n' "zeltocodec -e (half rate)" \
    "$(peak_kib "$codec" -e "$work/in60.wav" "$work/low.wav" "$work/side.zt")" \
    "$(peak_kib "$codec" -e "$work/in600.wav" "$work/low.wav" "$work/side.zt")"
printf '  %-28s %8s %8s\n' "zeltocodec -e -b 1" \
    "$(peak_kib "$codec" -e -b 1 "$work/in60.wav" "$work/low.wav" "$work/side.zt")" \
    "$(peak_kib "$codec" -e -b 1 "$work/in600.wav" "$work/low.wav" "$work/side.zt")"
printf '  %-28s %8s %8s\n' "sox rate 22050" \
    "$(peak_kib sox "$work/in60.wav" "$work/sox.wav" rate 22050)" \
    "$(peak_kib sox "$work/in600.wav" "$work/sox.wav" rate 22050)"
