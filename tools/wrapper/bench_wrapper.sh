#!/bin/sh
# Times zeltolame against plain lame with the same options on the same music,
# side by side: the median of several runs of each, and their ratio.
#
#   tools/wrapper/bench_wrapper.sh [music.wav] [runs]
#
# Without a file, 60 seconds are made from the bundled example with sox.
# ZELTOLAME names the program to time (default build/wrapper/zeltolame).
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
zeltolame=${ZELTOLAME:-$root/build/wrapper/zeltolame}
runs=${2:-5}
case "$zeltolame" in /*) ;; *) zeltolame=$(pwd)/$zeltolame ;; esac
[ -x "$zeltolame" ] || { echo "bench_wrapper: $zeltolame not built" >&2; exit 1; }
command -v lame >/dev/null || { echo "bench_wrapper: lame is not installed" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/zelto-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
if [ -n "${1:-}" ]; then
    cp "$1" "$work/music.wav"
else
    command -v sox >/dev/null || { echo "bench_wrapper: sox is needed to make the music" >&2; exit 1; }
    sox "$root/examples/example.wav" "$work/music.wav" repeat 20 trim 0 60
fi
cd "$work"

now() { date +%s.%N; }

# Prints the median wall time in seconds of `runs` runs of the command given.
median_time() {
    i=0
    : >times
    while [ "$i" -lt "$runs" ]; do
        start=$(now)
        "$@" >/dev/null 2>&1 || { echo "bench_wrapper: failed: $*" >&2; exit 1; }
        end=$(now)
        echo "$start $end" | awk '{ printf "%.4f\n", $2 - $1 }' >>times
        i=$((i + 1))
    done
    sort -n times | awk '{ t[NR] = $1 } END { print (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }'
}

seconds=$(soxi -D music.wav 2>/dev/null || echo "?")
echo "music: $seconds s, $runs runs each, median wall time"
printf '%-8s %12s %12s %8s\n' "abr" "lame (s)" "zeltolame (s)" "ratio"
for abr in 64 128; do
    lame_s=$(median_time lame --quiet --abr "$abr" music.wav plain.mp3)
    zelto_s=$(median_time "$zeltolame" --quiet --abr "$abr" music.wav music.zlx)
    echo "$abr $lame_s $zelto_s" | awk '{ printf "%-8s %12.3f %12.3f %8.2f\n", $1, $2, $3, $3 / $2 }'
done
