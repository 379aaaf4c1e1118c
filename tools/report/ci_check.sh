#!/bin/sh
# Keeps the report tool from breaking silently: checks the level analysis on
# sounds whose answer is known, then runs report.sh in its quick mode into a
# temporary directory and checks what it wrote.
#
#   tools/report/ci_check.sh [build-dir]
#
# Fails when a section or a picture is missing, a picture is 200 KB or more,
# the listening page lacks a version, or a program is reported "not
# available" (set ZELTO_REPORT_ALLOW_MISSING=1 to accept that, while a
# program is still being written). The listening page it made is kept in
# build-dir/listen-check for browser_check.py; the committed page in
# docs/listen must carry the current listen.js and listen.css.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
case "$build" in /*) ;; *) build=$(pwd)/$build ;; esac
levels=$build/tools/report/zelto_band_levels
[ -x "$levels" ] || { echo "ci_check: $levels not built" >&2; exit 1; }
tmp=$(mktemp -d "${TMPDIR:-/tmp}/zelto-report-check-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
fail=0
check() { # DESCRIPTION CONDITION...
    what=$1
    shift
    if "$@"; then :; else echo "ci_check: FAILED: $what" >&2; fail=1; fi
}

# field FILE NAME [INDEX]: the INDEX-th value (default 1) of the line NAME.
field() { awk -v n="$2" -v i="${3:-1}" '$1 == n { print $(i + 1) }' "$1"; }
near() { awk -v a="$1" -v b="$2" -v t="$3" 'BEGIN { d = a - b; exit !(d <= t && -d <= t) }'; }

# --- the analysis on known sounds ------------------------------------------

sox -R -n -r 44100 -c 2 -b 16 "$tmp/noise.wav" synth 3 pinknoise vol 0.5
sox "$tmp/noise.wav" "$tmp/late.wav" pad 300s
sox "$tmp/noise.wav" "$tmp/early.wav" trim 700s
sox "$tmp/noise.wav" "$tmp/half.wav" vol 0.5
sox "$tmp/noise.wav" "$tmp/cut.wav" sinc -9000
# A sine of amplitude 0.5 in the middle of band 0 (11025..12403 Hz).
sox -R -n -r 44100 -c 1 -b 16 "$tmp/sine.wav" synth 2 sine 11714 vol 0.5

"$levels" "$tmp/noise.wav" "$tmp/late.wav" >"$tmp/late.txt"
check "a copy 300 frames late is found at delay 300" [ "$(field "$tmp/late.txt" delay)" = 300 ]
check "a late copy has no level error" [ "$(field "$tmp/late.txt" error)" = 0.0 ]
"$levels" "$tmp/noise.wav" "$tmp/early.wav" >"$tmp/early.txt"
check "a copy 700 frames early is found at delay -700" [ "$(field "$tmp/early.txt" delay)" = -700 ]
check "an early copy has no level error" [ "$(field "$tmp/early.txt" error)" = 0.0 ]

"$levels" -b 2 4 "$tmp/noise.wav" "$tmp/half.wav" >"$tmp/half.txt"
check "half the amplitude is 6 dB down in every band" near "$(field "$tmp/half.txt" error)" 6.02 0.1
check "half the amplitude keeps the alignment" [ "$(field "$tmp/half.txt" delay)" = 0 ]

"$levels" "$tmp/noise.wav" "$tmp/cut.wav" >"$tmp/cut.txt"
check "a removed high band is far down" near "$(field "$tmp/cut.txt" level_test 8)" -100 30
check "a removed high band is a large error" awk -v e="$(field "$tmp/cut.txt" error)" 'BEGIN { exit !(e > 30) }'

"$levels" "$tmp/sine.wav" "$tmp/sine.wav" >"$tmp/sine.txt"
check "a sine of amplitude 0.5 is at -6 dB in its band" near "$(field "$tmp/sine.txt" level_original 1)" -6.02 0.1
check "a sine leaves the band two above it empty" awk -v l="$(field "$tmp/sine.txt" level_original 3)" 'BEGIN { exit !(l < -60) }'

check "a test at another rate is refused" sh -c "! '$levels' '$tmp/noise.wav' '$tmp/sine.wav' 2>/dev/null"
check "a missing file is refused" sh -c "! '$levels' '$tmp/noise.wav' '$tmp/none.wav' 2>/dev/null"

# --- the quick report --------------------------------------------------------

if sh "$root/tools/report/report.sh" --quick --build "$build" --out "$tmp/report" >"$tmp/report.log" 2>&1; then
    report=$tmp/report/README.md
    check "the report is written" [ -s "$report" ]
    for section in "## Music" "## Speed" "## Memory" "## Quality" "## Spectrogram" "## Listening" "## Method"; do
        check "the report has the section \"$section\"" grep -qx "$section" "$report"
    done
    check "the report has band tables" grep -q '^| 7 | 20.7–22.1 |' "$report"
    for picture in $(sed -n 's/^!\[.*\](\(.*\))$/\1/p' "$report"); do
        check "picture $picture exists" [ -f "$tmp/report/$picture" ]
        check "picture $picture is under 200 KB" [ "$(wc -c <"$tmp/report/$picture")" -lt 204800 ]
    done
    check "the report links a picture" grep -q '^!\[' "$report"
    page=$tmp/report/listen
    check "the report links its listening page" grep -q '](listen/index.html)' "$report"
    check "the listening page is written" [ -s "$page/index.html" ]
    for v in original lame-48 zelto-48 low-48 lame-64 zelto-64 low-64 lame-96 zelto-96 low-96; do
        check "the listening page has $v" [ -s "$page/example-$v.flac" ]
        check "the listening page has the spectrogram of $v" [ -s "$page/example-$v.png" ]
        check "the listening page plays $v" grep -q "<audio controls preload=\"metadata\" src=\"example-$v.flac\"" "$page/index.html"
    done
    check "the listening page keeps out of git" [ -f "$page/.gitignore" ]
    rm -rf "$build/listen-check"
    [ -d "$page" ] && cp -r "$page" "$build/listen-check"
    if [ "${ZELTO_REPORT_ALLOW_MISSING:-0}" != 1 ] && grep -q "not available" "$report"; then
        echo "ci_check: FAILED: the report has programs \"not available\":" >&2
        grep "not available" "$report" >&2
        fail=1
    fi
else
    echo "ci_check: FAILED: report.sh --quick failed:" >&2
    cat "$tmp/report.log" >&2
    fail=1
fi

for asset in listen.js listen.css; do
    check "docs/listen/$asset is the current one (run tools/report/listening_page.py --build build)" \
        cmp -s "$root/tools/report/$asset" "$root/docs/listen/$asset"
done

[ "$fail" -eq 0 ] && echo "ci_check: report tool OK"
exit "$fail"
