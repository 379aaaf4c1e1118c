#!/bin/sh
# How Zelto sounds and how fast it is: measures speed, memory and the level
# of the rebuilt high band side by side with the tools a user would use
# instead (sox, lame, mpg123), and writes a Markdown report with pictures.
#
#   tools/report/report.sh [--quick] [--out DIR] [--build DIR] [--runs N] [music ...]
#
# music: sound files (anything sox or ffmpeg reads). Without any, the bundled
# examples/example.wav, plus 60 s of real music from Debian's
# extremetuxracer-data when that package is installed.
# --out: where README.md and the PNG pictures go (default docs/report); the
# listening page (listening_page.py beside this file) goes to its listen/
# folder, which ignores itself in git: its audio is too big to commit.
# --build: the build directory holding the programs (default build).
# --runs: timed runs per command, the median is quoted (default 5).
# --quick: 10 s of input, one run each: a smoke run for CI.
#
# A program that is missing or fails is reported as "not available".
# Commands are kept as word lists in plain variables and split on purpose;
# results per piece and rate are set through eval.
# shellcheck disable=SC2086,SC2154
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/tools/bench_common.sh"

quick=0
out=$root/docs/report
build=$root/build
runs=5
sources=""
while [ $# -gt 0 ]; do
    case "$1" in
    --quick) quick=1 ;;
    --out) out=$2; shift ;;
    --build) build=$2; shift ;;
    --runs) runs=$2; shift ;;
    -h | --help) sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "report: unknown option $1" >&2; exit 1 ;;
    *) sources="$sources$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
" ;;
    esac
    shift
done
case "$out" in /*) ;; *) out=$(pwd)/$out ;; esac
case "$build" in /*) ;; *) build=$(pwd)/$build ;; esac

for tool in sox lame mpg123 awk; do
    command -v "$tool" >/dev/null || { echo "report: $tool is needed" >&2; exit 1; }
done

codec=${ZELTOCODEC:-$build/codec_tool/zeltocodec}
zeltolame=${ZELTOLAME:-$build/wrapper/zeltolame}
zeltodec=${ZELTODEC:-$build/zlx_decoder/zeltodec}
levels=$build/tools/report/zelto_band_levels
if [ ! -x "$levels" ] && [ -f "$build/CMakeCache.txt" ]; then
    cmake --build "$build" -j2 --target zelto_band_levels >/dev/null 2>&1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/zelto-report-XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 1' INT TERM
mkdir -p "$out" "$work/run"
# zeltolame keeps its temporary files in the working directory.
cd "$work/run" || exit 1

if [ "$quick" -eq 1 ]; then
    runs=1
    speed_seconds=10
else
    speed_seconds=60
fi
memory_seconds=$((speed_seconds * 10))

NA="not available"

# ok CMD...: runs once, quietly; true when it exited 0.
ok() { "$@" >/dev/null 2>&1; }

# to_wav IN OUT [SECONDS]: a 16-bit WAV of a sound file, at the file's own rate.
to_wav() {
    case "$1" in
    *.wav | *.WAV) if [ -n "${3:-}" ]; then sox "$1" -b 16 "$2" trim 0 "$3"; else sox "$1" -b 16 "$2"; fi ;;
    *) ffmpeg -nostdin -v error -y ${3:+-t "$3"} -i "$1" -c:a pcm_s16le "$2" ;;
    esac
}

# stretch IN OUT SECONDS: IN repeated as often as needed, cut to SECONDS.
stretch() {
    dur=$(soxi -D "$1")
    n=$(awk -v d="$dur" -v s="$3" 'BEGIN { n = int(s / d); print (n < 1) ? 0 : n }')
    sox "$1" "$2" repeat "$n" trim 0 "$3"
}

# --- the music -------------------------------------------------------------

etr=/usr/share/games/etr/music
music_list=""
add_music() { # NAME FILE DESCRIPTION
    music_list="$music_list $1"
    eval "music_file_$1=\$2; music_text_$1=\$3"
}
if [ -n "$sources" ]; then
    i=0
    # One name a line: names may hold spaces.
    old_ifs=$IFS
    IFS='
'
    for s in $sources; do
        IFS=$old_ifs
        i=$((i + 1))
        if [ "$quick" -eq 1 ]; then to_wav "$s" "$work/src$i.wav" 10; else to_wav "$s" "$work/src$i.wav"; fi ||
            { echo "report: cannot read $s" >&2; exit 1; }
        add_music "src$i" "$work/src$i.wav" "$(basename "$s")"
    done
    IFS=$old_ifs
else
    if [ "$quick" -eq 1 ]; then
        stretch "$root/examples/example.wav" "$work/example.wav" 10
        add_music example "$work/example.wav" "examples/example.wav, repeated to 10 s"
    else
        cp "$root/examples/example.wav" "$work/example.wav"
        add_music example "$work/example.wav" "examples/example.wav (the bundled example, 4 s)"
        tracks="race1-jt freezingpoint spunkyrace-ks"
        parts=""
        for t in $tracks; do
            [ -f "$etr/$t.ogg" ] || continue
            ffmpeg -nostdin -v error -y -ss 20 -t 20 -i "$etr/$t.ogg" -ar 44100 -ac 2 \
                -c:a pcm_s16le "$work/$t.wav" && parts="$parts $work/$t.wav"
        done
        if [ -n "$parts" ]; then
            sox $parts "$work/music.wav"
            add_music music "$work/music.wav" "real music: 20 s from 20 s into each of $(echo $tracks | sed 's/ /, /g') (Ogg Vorbis from Debian's extremetuxracer-data, decoded with ffmpeg)"
        fi
    fi
fi
last_music=${music_list##* }
eval "speed_source=\$music_file_$last_music"

# --- speed -----------------------------------------------------------------

stretch "$speed_source" "$work/in.wav" "$speed_seconds"
stretch "$speed_source" "$work/long.wav" "$memory_seconds"
speed_rate=$(soxi -r "$work/in.wav")
half_rate=$((speed_rate / 2))
speed_shape=$(awk -v r="$speed_rate" -v c="$(soxi -c "$work/in.wav")" 'BEGIN { printf "%g kHz %s", r / 1000, (c == 1) ? "mono" : (c == 2) ? "stereo" : c " channels" }')

speed_rows=""
# speed_row JOB ZELTO_CMD -- REFERENCE_NAME REFERENCE_CMD: times both, adds a table row.
speed_row() {
    job=$1
    ours_cmd=$2
    theirs_name=$3
    theirs_cmd=$4
    ours=$NA
    theirs=$NA
    rat=$NA
    if [ "$ours_cmd" = "${last_ours_cmd:-}" ]; then
        ours=$last_ours
    elif ok $ours_cmd; then
        ours=$(time_median "$runs" $ours_cmd)
    fi
    last_ours_cmd=$ours_cmd
    last_ours=$ours
    if ok $theirs_cmd; then theirs=$(time_median "$runs" $theirs_cmd); fi
    if [ "$ours" != "$NA" ] && [ "$theirs" != "$NA" ]; then rat=$(ratio "$ours" "$theirs"); fi
    speed_rows="$speed_rows| $job | $ours | $theirs_name | $theirs | $rat |
"
}

w=$work
speed_row "\`zeltocodec -e\` (encode)" "$codec -e $w/in.wav $w/low.wav $w/side.zt" \
    "\`sox in.wav out.wav rate $half_rate\`" "sox $w/in.wav $w/sox-half.wav rate $half_rate"
[ -f "$w/low.wav" ] || sox "$w/in.wav" "$w/low.wav" rate "$half_rate"
speed_row "\`zeltocodec -d\` (decode)" "$codec -d $w/low.wav $w/out.wav $w/side.zt" \
    "\`sox low.wav out.wav rate $speed_rate\`" "sox $w/low.wav $w/sox-full.wav rate $speed_rate"
for abr in 64 128; do
    speed_row "\`zeltolame --abr $abr\`" "$zeltolame --quiet --abr $abr $w/in.wav $w/z$abr.zlx" \
        "\`lame --abr $abr\`" "lame --quiet --abr $abr $w/in.wav $w/l$abr.mp3"
done
zlx=$w/z64.zlx
[ -f "$zlx" ] || zlx=$w/l64.mp3
speed_row "\`zeltodec\` (--abr 64 file)" "$zeltodec $zlx $w/zdec.wav" \
    "\`lame --decode\`" "lame --quiet --decode $zlx $w/ldec.wav"
speed_row "\`zeltodec\` (--abr 64 file)" "$zeltodec $zlx $w/zdec.wav" \
    "\`mpg123 -w\`" "mpg123 -q -w $w/mdec.wav $zlx"
speed_row "\`zeltodec --threads 1\`" "$zeltodec --threads 1 $zlx $w/zdec.wav" \
    "\`lame --decode\`" "lame --quiet --decode $zlx $w/ldec.wav"
speed_row "\`zeltodec --no-gap-fill\`" "$zeltodec --no-gap-fill $zlx $w/zdec.wav" \
    "\`lame --decode\`" "lame --quiet --decode $zlx $w/ldec.wav"
speed_row "\`zeltodec --threads 1 --no-gap-fill\`" "$zeltodec --threads 1 --no-gap-fill $zlx $w/zdec.wav" \
    "\`lame --decode\`" "lame --quiet --decode $zlx $w/ldec.wav"

# --- memory ----------------------------------------------------------------

for n in in long; do
    ok "$codec" -e "$w/$n.wav" "$w/$n-low.wav" "$w/$n.zt" || sox "$w/$n.wav" "$w/$n-low.wav" rate "$half_rate"
    ok "$zeltolame" --quiet --abr 64 "$w/$n.wav" "$w/$n.zlx" || lame --quiet --abr 64 "$w/$n.wav" "$w/$n.zlx"
done

memory_rows=""
# memory_row NAME CMD_WITH_@: @ stands for "in" (short input) or "long".
memory_row() {
    short=$NA
    long=$NA
    verdict=""
    c1=$(echo "$2" | sed "s|@|$w/in|g")
    c2=$(echo "$2" | sed "s|@|$w/long|g")
    if [ -x /usr/bin/time ] && ok $c1 && ok $c2; then
        short=$(peak_kb $c1)
        long=$(peak_kb $c2)
        verdict=$(awk -v a="$short" -v b="$long" 'BEGIN { print (b > a * 1.1 + 512) ? "grows" : "constant" }')
    fi
    memory_rows="$memory_rows| $1 | $short | $long | $verdict |
"
}
memory_row "\`zeltocodec -e\`" "$codec -e @.wav $w/m-low.wav $w/m.zt"
memory_row "\`zeltocodec -d\`" "$codec -d @-low.wav $w/m-out.wav @.zt"
memory_row "\`zeltolame --abr 64\`" "$zeltolame --quiet --abr 64 @.wav $w/m.zlx"
memory_row "\`zeltolame --abr 128\`" "$zeltolame --quiet --abr 128 @.wav $w/m.zlx"
memory_row "\`zeltodec\`" "$zeltodec @.zlx $w/m-dec.wav"
memory_row "\`sox ... rate $half_rate\`" "sox @.wav $w/m-sox.wav rate $half_rate"
memory_row "\`lame --abr 64\`" "lame --quiet --abr 64 @.wav $w/m.mp3"
memory_row "\`lame --decode\`" "lame --quiet --decode @.zlx $w/m-dec.wav"
memory_row "\`mpg123 -w\`" "mpg123 -q -w $w/m-dec.wav @.zlx"
rm -f "$w"/m-* "$w"/m.* "$w/long.wav" "$w"/long-* "$w"/long.*

# --- quality ---------------------------------------------------------------

# coded_bands RATE ABR: "FIRST LAST" of the eight high bands of RATE that the
# side info rebuilds in the mode zeltolame picks for ABR, or "none". A band
# counts when at least half of it lies in the rebuilt range.
coded_bands() {
    awk -v r="$1" -v a="$2" 'BEGIN {
        if (a < 60) { ra = 32000; f = 0 }
        else { ra = r; f = (a >= 92) ? int((a - 90) / 20) : 0; if (f > 3) f = 3 }
        half = int(ra / 2)
        count = (half == 16000) ? 7 : (half == 22050) ? 6 : 5
        lo = (f + 8) * ra / 32; hi = (count + 8) * ra / 32
        first = -1; last = -1
        for (j = 0; j < 8; j++) {
            b0 = (8 + j) * r / 32; b1 = (9 + j) * r / 32
            o0 = (b0 > lo) ? b0 : lo; o1 = (b1 < hi) ? b1 : hi
            if (o1 - o0 >= (b1 - b0) / 2) { if (first < 0) first = j; last = j }
        }
        if (first < 0) print "none"; else print first, last
    }'
}

# at_rate FILE RATE: FILE brought to RATE with sox (in place) when it differs.
at_rate() {
    if [ "$(soxi -r "$1")" != "$2" ]; then
        # No dither: its noise would count as high-band level.
        sox -D -V1 "$1" "$1.r.wav" rate -v "$2" && mv "$1.r.wav" "$1"
    fi
}

# measure ORIGINAL TEST BANDS PREFIX: runs the analysis and stores its lines
# as variables PREFIX_delay, PREFIX_levels, PREFIX_error, PREFIX_loud.
measure() {
    eval "$4_delay=\$NA; $4_levels=''; $4_orig=''; $4_error=\$NA; $4_loud=''; $4_corr=''"
    [ -x "$levels" ] && [ -f "$2" ] || return 0
    if [ "$3" = none ]; then bopt=""; else bopt="-b $3"; fi
    result=$("$levels" $bopt "$1" "$2" 2>/dev/null) || return 0
    eval "$(echo "$result" | awk -v p="$4" '
        $1 == "delay" { print p "_delay=" $2 }
        $1 == "correlation" { print p "_corr=" $2 }
        $1 == "windows" { print p "_loud=\"" $4 " of " $2 "\"" }
        $1 == "level_test" { $1 = ""; print p "_levels=\"" substr($0, 2) "\"" }
        $1 == "level_original" { $1 = ""; print p "_orig=\"" substr($0, 2) "\"" }
        $1 == "error" { print p "_error=" $2 }')"
    [ "$3" = none ] && eval "$4_error=\$NA"
    return 0
}

# hole_levels ARGS...: tools/gap_fill/hole_levels.py, with the system's Python
# where there is one (numpy comes as python3-numpy).
hole_levels() {
    if [ -x /usr/bin/python3 ]; then py=/usr/bin/python3; else py=python3; fi
    "$py" "$root/tools/gap_fill/hole_levels.py" "$@"
}

# hole ORIGINAL WITHOUT WITH: the hole under the rebuilt band in the decodes
# WITHOUT and WITH zeltodec's fill (both at their own rate, ORIGINAL brought
# there), as hole_kHz, hole_orig, hole_off, hole_on, hole_off_error,
# hole_on_error (long-term levels and per-window errors in dB, loud windows).
hole() {
    hole_kHz=$NA; hole_orig=$NA; hole_off=$NA; hole_on=$NA; hole_off_error=$NA; hole_on_error=$NA
    [ -s "$2" ] && [ -s "$3" ] || return 0
    sox -D -V1 "$1" -b 16 "$w/hole-ref.wav" rate -v "$(soxi -r "$2")" || return 0
    off_line=$(hole_levels --hole-from "$2" "$w/hole-ref.wav" "$2" 2>/dev/null | awk '$1 == "hole"') || return 0
    on_line=$(hole_levels --hole-from "$2" "$w/hole-ref.wav" "$3" 2>/dev/null | awk '$1 == "hole"') || return 0
    [ -n "$off_line" ] && [ -n "$on_line" ] || return 0
    # hole F0-F1 original A test B diff D error E
    eval "$(echo "$off_line" | awk '{ split($2, f, "-")
        if (f[1] + 0 >= f[2] + 0) print "hole_kHz=none"
        else printf "hole_kHz=%.2f–%.2f; hole_orig=%s; hole_off=%s; hole_off_error=%s\n", f[1] / 1000, f[2] / 1000, $4, $6, $10 }')"
    if [ "$hole_kHz" = none ]; then
        hole_orig=n/a; hole_off=n/a; hole_on=n/a; hole_off_error=n/a; hole_on_error=n/a
        return 0
    fi
    eval "$(echo "$on_line" | awk '{ print "hole_on=" $6 "; hole_on_error=" $10 }')"
}

# kbps FILE SOUND: the bit rate of FILE over the duration of SOUND.
kbps() {
    if [ -s "$1" ]; then
        awk -v b="$(wc -c <"$1")" -v d="$(soxi -D "$2")" 'BEGIN { printf "%.1f\n", b * 8 / d / 1000 }'
    else
        echo "$NA"
    fi
}

quality_text=""
picture_text=""
spectrogram() { # IN OUT TITLE START_FRAMES LENGTH_FRAMES
    first=$4
    [ "$first" -ge 0 ] || first=0
    sox "$1" -n remix - trim "${first}s" "$5s" spectrogram -x 600 -y 257 -q 24 -z 100 -t "$3" -o "$2"
}

for m in $music_list; do
    eval "src=\$music_file_$m; text=\$music_text_$m"
    rate=$(soxi -r "$src")
    header="| band | kHz | original |"
    rule="|---|---|---|"
    summary=""
    hole_rows=""
    for abr in 48 64 96 128; do
        bands=$(coded_bands "$rate" "$abr")
        rm -f "$w/q.mp3" "$w/q-lame.wav" "$w/q.zlx" "$w/q-zelto.wav" "$w/q-nofill.wav"
        lame --quiet --abr "$abr" "$src" "$w/q.mp3" && mpg123 -q -w "$w/q-lame.wav" "$w/q.mp3" &&
            at_rate "$w/q-lame.wav" "$rate"
        if ok "$zeltolame" --quiet --abr "$abr" "$src" "$w/q.zlx"; then
            ok "$zeltodec" "$w/q.zlx" "$w/q-zelto.wav"
            ok "$zeltodec" --no-gap-fill "$w/q.zlx" "$w/q-nofill.wav"
        fi
        # The hole at the decodes' own rate: --abr 48's lies under 8 kHz.
        hole "$src" "$w/q-nofill.wav" "$w/q-zelto.wav"
        hole_rows="$hole_rows| $abr | $hole_kHz | $hole_orig | $hole_off | $hole_on | $hole_off_error | $hole_on_error |
"
        for t in zelto nofill; do [ -f "$w/q-$t.wav" ] && at_rate "$w/q-$t.wav" "$rate"; done
        measure "$src" "$w/q-lame.wav" "$bands" lame
        measure "$src" "$w/q-zelto.wav" "$bands" zelto
        eval "m_lame_$abr=\"\$lame_levels\"; m_zelto_$abr=\"\$zelto_levels\""
        [ -n "${lame_orig:-}" ] && orig_levels=$lame_orig
        [ -n "${zelto_orig:-}" ] && orig_levels=$zelto_orig
        header="$header lame $abr | Zelto $abr |"
        rule="$rule---|---|"
        if [ "$bands" = none ]; then band_text=none; else band_text=$(echo "$bands" | sed 's/ /–/'); fi
        if [ "$abr" -lt 60 ]; then mode="32 kHz, half rate"; elif [ "$abr" -lt 92 ]; then mode="half rate";
        else mode="full rate, low band $(awk -v a="$abr" 'BEGIN { f = int((a - 90) / 20); print (f > 3) ? 3 : f }')"; fi
        lame_kbps=$(kbps "$w/q.mp3" "$src")
        zelto_kbps=$(kbps "$w/q.zlx" "$src")
        summary="$summary| $abr | $lame_kbps | $zelto_kbps | $mode | $band_text | $lame_delay | $zelto_delay | $lame_error | $zelto_error | ${zelto_loud:-$lame_loud} |
"
        if [ "$abr" = 64 ]; then
            # The picture: 10 s (or what all three files hold) from a third of the way in.
            avail=$(soxi -s "$src")
            nofill_delay=$zelto_delay
            for t in lame zelto; do
                eval "d=\$${t}_delay"
                [ "$d" != "$NA" ] || continue
                n=$(soxi -s "$w/q-$t.wav")
                avail=$(awk -v a="$avail" -v n="$n" -v d="$d" 'BEGIN { print (n - d < a) ? n - d : a }')
            done
            length=$(awk -v n="$avail" -v r="$rate" 'BEGIN { l = 10 * r; print (l > n) ? n : l }')
            start=$(awk -v n="$avail" -v l="$length" 'BEGIN { s = int(n / 3); print (s + l > n) ? n - l : s }')
            pic="spectrogram-$m.png"
            rm -f "$w"/sp-*.png
            spectrogram "$src" "$w/sp-1.png" "original" "$start" "$length"
            if [ -f "$w/q-lame.wav" ] && [ "$lame_delay" != "$NA" ]; then
                spectrogram "$w/q-lame.wav" "$w/sp-2.png" "lame --abr 64, decoded by mpg123" $((start + lame_delay)) "$length"
            fi
            if [ "$zelto_delay" != "$NA" ]; then
                # The fill changes nothing under the hole: both decodes share the delay.
                [ -f "$w/q-nofill.wav" ] &&
                    spectrogram "$w/q-nofill.wav" "$w/sp-3.png" "zeltolame --abr 64, zeltodec --no-gap-fill" $((start + nofill_delay)) "$length"
                [ -f "$w/q-zelto.wav" ] &&
                    spectrogram "$w/q-zelto.wav" "$w/sp-4.png" "zeltolame --abr 64, zeltodec (with the gap fill)" $((start + zelto_delay)) "$length"
            fi
            set -- "$w"/sp-*.png
            if [ "$#" -gt 1 ] && command -v ffmpeg >/dev/null; then
                inputs=""
                for p in "$@"; do inputs="$inputs -i $p"; done
                # Four side by side, two by two; fewer one over the other.
                if [ "$#" -eq 4 ]; then layout="xstack=inputs=4:layout=0_0|w0_0|0_h0|w0_h0"; else layout="vstack=inputs=$#"; fi
                # Stacking leaves true colour: back to a small palette, as sox draws it.
                ffmpeg -nostdin -v error -y $inputs -filter_complex \
                    "$layout,split[a][b];[a]palettegen=max_colors=64:reserve_transparent=0[p];[b][p]paletteuse=dither=none" \
                    "$out/$pic"
            else
                cp "$1" "$out/$pic"
            fi
            picture_text="$picture_text
### $text

![Spectrograms of the original, plain lame, and Zelto at --abr 64 without and with the gap fill]($pic)
"
        fi
    done
    # The level table: one row per band, the original and each coder at each rate.
    rows=$(awk -v r="$rate" -v o="${orig_levels:-}" \
        -v l48="$m_lame_48" -v z48="$m_zelto_48" -v l64="$m_lame_64" -v z64="$m_zelto_64" \
        -v l96="$m_lame_96" -v z96="$m_zelto_96" -v l128="$m_lame_128" -v z128="$m_zelto_128" 'BEGIN {
        split(o, O); split(l48, A); split(z48, B); split(l64, C); split(z64, D)
        split(l96, E); split(z96, F); split(l128, G); split(z128, H)
        for (j = 1; j <= 8; j++) {
            printf "| %d | %.1f–%.1f | %s |", j - 1, (7 + j) * r / 32000, (8 + j) * r / 32000, (j in O) ? O[j] : "n/a"
            printf " %s | %s | %s | %s | %s | %s | %s | %s |\n", (j in A) ? A[j] : "n/a", (j in B) ? B[j] : "n/a",
                (j in C) ? C[j] : "n/a", (j in D) ? D[j] : "n/a", (j in E) ? E[j] : "n/a", (j in F) ? F[j] : "n/a",
                (j in G) ? G[j] : "n/a", (j in H) ? H[j] : "n/a"
        }}')
    quality_text="$quality_text
### $text

File bit rates (the whole file over the piece's duration); mean absolute level error (dB) over the loud windows and the bands that Zelto rebuilds at each rate; delays in frames:

| --abr | lame kbit/s | Zelto kbit/s | Zelto mode | rebuilt bands | lame delay | Zelto delay | lame error | Zelto error | loud windows |
|---|---|---|---|---|---|---|---|---|---|
$summary
The hole under the rebuilt band, from the low band's upper edge (the first frequency above 0.6 of a quarter of the decoded rate where \`zeltodec --no-gap-fill\` is more than 10 dB under the original) to a quarter of the decoded rate; at --abr 48 the decode is at 32 kHz, the original brought there for this table. Long-term level (dB, loud windows) of the original and of \`zeltodec\` without and with its gap fill, and the mean per-window error (dB):

| --abr | hole kHz | original | without the fill | with the fill | error without | error with |
|---|---|---|---|---|---|---|
$hole_rows
Band levels (dB against a full-scale sine, mean square over the loud windows):

$header
$rule
$rows
"
done

# --- the listening page ----------------------------------------------------

set --
for m in $music_list; do eval "set -- \"\$@\" --piece $m \"\$music_file_$m\" \"\$music_text_$m\""; done
if python3 "$root/tools/report/listening_page.py" --build "$build" --out "$out/listen" \
    --made-by "tools/report/report.sh$([ "$quick" -eq 1 ] && echo ' --quick') (the listening page of the report)" \
    "$@" >"$w/listen.log" 2>&1; then
    printf '# Written by tools/report/report.sh; its audio is not for committing.\n*\n' >"$out/listen/.gitignore"
    listen_text="[listen/index.html](listen/index.html), written beside this report and not committed (the bundled example's page is [docs/listen](../listen/index.html)): each piece cut to 10 s (or the whole piece) as the original, plain \`lame\` decoded by \`mpg123\`, Zelto, and Zelto's low band as a plain MP3 player plays it, at \`--abr\` 48, 64 and 96, with A/B switching at the same position and a blind test."
else
    echo "report: the listening page failed:" >&2
    cat "$w/listen.log" >&2
    listen_text="$NA: $(tail -1 "$w/listen.log")"
fi

# --- the report ------------------------------------------------------------

cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo 2>/dev/null)
lame_version=$(lame --version 2>/dev/null | head -1 | sed 's/ (.*//')
sox_version=$(sox --version 2>/dev/null | sed 's/.*SoX v/SoX /')
mpg123_version=$(mpg123 --version 2>/dev/null | head -1)
if [ "$quick" -eq 1 ]; then mode_text="quick mode (\`--quick\`): $speed_seconds s of input, one run each"; else mode_text="$runs runs each, the median quoted"; fi
music_text=""
for m in $music_list; do eval "music_text=\"\$music_text
- \$music_text_$m\""; done

report=$out/README.md
cat >"$report" <<EOF
# How Zelto sounds and how fast it is

Made by \`tools/report/report.sh\` on $(date -u '+%Y-%m-%d %H:%M UTC'), on a machine shared with other work ($cpu, \`nproc\` $(nproc)), with $lame_version, $sox_version and $mpg123_version; $mode_text. Regenerate with

    tools/report/report.sh --build build --out docs/report

## Music
$music_text

Speed and memory are measured on $speed_seconds s of the last piece (repeated as needed), memory also on $memory_seconds s.

## Speed

Wall time in seconds for $speed_seconds s of $speed_shape, measured in the same run; ratio = Zelto time / other time (below 1: Zelto is faster). \`zeltodec\` decodes the MP3 frames and then rebuilds the high band, so it does the work of \`mpg123 -w\` and of \`zeltocodec -d\` together; by default it spreads that over three threads, \`--threads 1\` keeps it on one, and the \`--no-gap-fill\` rows show what the gap fill under the rebuilt band costs.

| Zelto | seconds | instead | seconds | ratio |
|---|---|---|---|---|
$speed_rows
## Memory

Peak resident memory in KiB (\`/usr/bin/time -f %M\`, the largest process of the run) for $speed_seconds s and $memory_seconds s of input; it must not grow with the input.

| program | $speed_seconds s | $memory_seconds s | |
|---|---|---|---|
$memory_rows
## Quality

Each piece goes through plain \`lame --abr N\` decoded by \`mpg123 -w\`, and through \`zeltolame --abr N\` decoded by \`zeltodec\`; the levels of the high band (the eight bands from a quarter of the rate up, 1.38 kHz wide at 44.1 kHz) are compared with the original's.
$quality_text
## Spectrogram

The original and plain \`lame --abr 64\` (top), Zelto at \`--abr 64\` decoded by \`zeltodec --no-gap-fill\` and by \`zeltodec\` with its gap fill (bottom) (sox \`spectrogram\`, mono mix, 10 s or the whole piece, aligned by the measured delays): lame cuts the band above its low-pass, Zelto rebuilds it from the side info; without the fill a dark stripe stays between the MP3's low band and the rebuilt band, the fill closes it.
$picture_text
## Listening

$listen_text

## Method

- Speed: each command runs once to check that it works, then is timed $runs time(s); the median wall time is quoted. The programs and the tools they replace run one after the other in the same run on the same input, so the ratio holds even when the machine is busy. \`zeltolame\` and \`lame\` run with \`--quiet\`.
- Memory: peak resident set size of one run on each input length; "grows" when the long input needs more than 10 % (plus 512 KiB) over the short one.
- Decoding: plain lame output is decoded with \`mpg123 -w\`; outputs at another rate than the original (lame and Zelto at --abr 48, whose low band is 16 kHz) are brought to the original rate with \`sox -D rate -v\` (no dither) before the analysis.
- Alignment: each decoded file is aligned to the original at the delay where the low bands (mono mix, low-passed at a fifth of the rate with a 127-tap windowed sinc) correlate best, searched over ±4096 frames in the loudest 65536 frames of the original. The high band is measured at that alignment, so a high band rebuilt late or early shows as level error.
- Levels: windows of 512 frames without overlap; per window and channel a Hann window and a 512-point FFT; band j (0..7) is FFT bins 128 + 16j .. 143 + 16j, that is (8 + j)/32 .. (9 + j)/32 of the rate. A band's level is the dB of its mean square against a full-scale sine, floored at -100 dB (so a band a coder removed counts as -100 dB).
- Loud windows: those whose whole-band level in the original is within 30 dB of the original's loudest window; quiet passages are left out, where any level error is inaudible.
- Error: the mean, over the loud windows, the channels and the bands that Zelto rebuilds at that rate (those at least half inside the rebuilt range of the mode \`zeltolame\` picks), of |test level - original level| in dB. The band tables show the mean square over the same windows, in dB.
- The analysis is \`zelto_band_levels\` (tools/report/), reading the files through the project's sample-file library.
EOF
echo "report: wrote $report" >&2
