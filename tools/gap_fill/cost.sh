#!/bin/sh
# What the fill costs: zeltodec with and without it on the same .zlx, side by
# side with lame --decode and mpg123 on lame's own MP3 of the same music, as
# median wall times and ratios.
#
#   tools/gap_fill/cost.sh [--build DIR] [--runs N] [--off OPTIONS] [--on OPTIONS] MUSIC.wav
#
# --off, --on: zeltodec's options without and with the fill (default
# "--no-gap-fill" and none).
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/tools/bench_common.sh"
build=$root/build
runs=5
off_opts="--no-gap-fill"
on_opts=""
while [ $# -gt 1 ]; do
    case "$1" in
    --build) build=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --off) off_opts=$2; shift 2 ;;
    --on) on_opts=$2; shift 2 ;;
    *) break ;;
    esac
done
music=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d "${TMPDIR:-/tmp}/zelto-gap-cost-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
"$build/wrapper/zeltolame" --quiet --abr 64 "$music" q.zlx >/dev/null 2>&1
lame --quiet --abr 64 "$music" q.mp3
# Runs without and with the fill take turns, so that a change in the load of
# a shared machine weighs on both alike.
: >off.times
: >on.times
for _ in $(seq "$runs"); do
    # shellcheck disable=SC2086
    time_median 1 "$build/zlx_decoder/zeltodec" $off_opts q.zlx out.wav >>off.times
    # shellcheck disable=SC2086
    time_median 1 "$build/zlx_decoder/zeltodec" $on_opts q.zlx out.wav >>on.times
done
median() { sort -g "$1" | awk '{ t[NR] = $1 } END { m = (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2; printf "%.3f\n", m }'; }
off=$(median off.times)
on=$(median on.times)
lame_s=$(time_median "$runs" lame --quiet --decode q.mp3 out.wav)
mpg_s=$(time_median "$runs" mpg123 -q -w out.wav q.mp3)
echo "seconds of music: $(soxi -D "$music")"
echo "zeltodec without the fill: $off s"
echo "zeltodec with the fill:    $on s ($(ratio "$on" "$off") times without)"
echo "lame --decode:             $lame_s s (zeltodec with the fill: $(ratio "$on" "$lame_s") times)"
echo "mpg123 -w:                 $mpg_s s (zeltodec with the fill: $(ratio "$on" "$mpg_s") times)"
