# Shared by the benchmark scripts: sourced, not run.
#
# time_median RUNS CMD...   prints the median wall time in seconds of RUNS runs
# peak_kb CMD...            prints the peak resident set size of one run, in KiB
# ratio A B                 prints A / B with two decimals

time_median() {
    runs=$1
    shift
    for _ in $(seq "$runs"); do
        start=$(date +%s.%N)
        "$@" >/dev/null 2>&1
        end=$(date +%s.%N)
        awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f\n", e - s }'
    done | sort -g | awk '{ t[NR] = $1 } END { m = (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2; printf "%.3f\n", m }'
}

peak_kb() {
    /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1
}

ratio() {
    awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f\n", (b > 0) ? a / b : 0 }'
}

# make_music SECONDS FILE: a deterministic 44.1 kHz stereo test piece with a
# full-band spectrum (pink noise under a chord with vibrato), made by sox.
make_music() {
    sox -n -r 44100 -c 2 -b 16 "$2" synth "$1" pinknoise vol 0.25 \
        synth "$1" sine mix 220-225 sine mix 330 sine mix 3520 sine mix 12000 \
        tremolo 3 40 vol 0.8 2>/dev/null
}
