#!/bin/sh
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs each for a while from its seed corpus.
#
#   tools/fuzz/run_fuzzers.sh [seconds-per-target] [target...]
#
# Environment:
#   FUZZ_BUILD_DIR  build directory, reused between runs (default build-fuzz)
#   FUZZ_PARALLEL   targets run at the same time (default 2)
#
# New inputs the fuzzer finds go to a scratch corpus under a temporary
# directory, removed at the end, never into the repository. A crash, leak,
# timeout, sanitizer report or out-of-memory leaves its input in
# <build>/findings/ and makes the script exit with status 1.
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-30}
[ $# -gt 0 ] && shift
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
parallel=${FUZZ_PARALLEL:-2}
targets=${*:-$(cd "$root/tools/fuzz/corpus" && ls)}

# Longest input per target: a little above its longest seed, so that the
# fuzzer spends its time on inputs of the size the parser sees.
max_len() {
    case $1 in
        option_scan_fuzz) echo 256 ;;
        packet_reader_fuzz | side_info_reader_fuzz | decode_fuzz) echo 2048 ;;
        sample_reader_fuzz | side_info_roundtrip_fuzz) echo 4096 ;;
        *) echo 8192 ;;
    esac
}

CC=${CC:-clang} CXX=${CXX:-clang++} cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZELTO_BUILD_FUZZERS=ON -DZELTO_BUILD_TESTS=OFF -DZELTO_BUILD_TOOLS=OFF >/dev/null
# shellcheck disable=SC2086
cmake --build "$build" -j"$parallel" --target $targets >"$build/build.log" 2>&1 || {
    tail -40 "$build/build.log" >&2
    echo "run_fuzzers.sh: build failed, see $build/build.log" >&2
    exit 1
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zelto-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
trap 'exit 130' INT TERM
mkdir -p "$build/findings"
# A recoverable undefined-behaviour report must stop the run like a crash.
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
export ASAN_OPTIONS="detect_leaks=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"

# Runs one target; its exit status is left in <scratch>/<target>.status.
run_one() {
    target=$1
    mkdir -p "$scratch/$target"
    status=0
    "$build/tools/fuzz/$target" -max_total_time="$seconds" -max_len="$(max_len "$target")" \
        -timeout=10 -rss_limit_mb=2048 -close_fd_mask=3 -print_final_stats=1 \
        -artifact_prefix="$build/findings/$target-" \
        "$scratch/$target" "$root/tools/fuzz/corpus/$target" >"$build/$target.log" 2>&1 || status=$?
    echo "$status" >"$scratch/$target.status"
}

running=0
for target in $targets; do
    run_one "$target" &
    running=$((running + 1))
    if [ "$running" -ge "$parallel" ]; then
        wait
        running=0
    fi
done
wait

# One counter of the fuzzer's final line ("... cov: 812 ft: 3301 corp: 318/42Kb ...").
field() { echo "$done_line" | sed -n "s|.* $1: *\([^ ]*\).*|\1|p"; }
failed=0
printf '%-26s %7s %9s %7s %7s %14s\n' target seconds exec/s cov ft corpus
for target in $targets; do
    log=$build/$target.log
    status=$(cat "$scratch/$target.status" 2>/dev/null || echo missing)
    done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -1)
    if [ "$status" = 0 ] && [ -n "$done_line" ]; then
        printf '%-26s %7s %9s %7s %7s %14s\n' "$target" "$seconds" "$(field exec/s)" \
            "$(field cov)" "$(field ft)" "$(field corp)"
    else
        printf '%-26s FAILED (status %s), see %s and %s/findings/\n' "$target" "$status" "$log" "$build"
        failed=1
    fi
done
for target in $targets; do
    if [ "$(cat "$scratch/$target.status" 2>/dev/null)" != 0 ]; then
        echo "--- $target" >&2
        grep -E 'ERROR|SUMMARY|runtime error|Test unit written|^ *#[0-9]+ ' "$build/$target.log" | head -30 >&2
    fi
done
exit $failed
