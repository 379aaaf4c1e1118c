#!/bin/sh
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs each for a while from its seed corpus.
#
#   tools/fuzz/run_fuzzers.sh [seconds-per-target] [target...]
#
# New inputs the fuzzer finds go to a scratch corpus, never into the
# repository; a crash leaves its input in build-fuzz/findings/ and fails.
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-30}
[ $# -gt 0 ] && shift
build=$root/build-fuzz
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZELTO_BUILD_FUZZERS=ON -DZELTO_BUILD_TESTS=OFF -DZELTO_BUILD_TOOLS=OFF >/dev/null
targets=${*:-$(cd "$root/tools/fuzz/corpus" && ls)}
for target in $targets; do
    cmake --build "$build" -j2 --target "$target" >/dev/null
done
mkdir -p "$build/findings"
status=0
for target in $targets; do
    scratch=$build/corpus/$target
    mkdir -p "$scratch"
    log=$build/$target.log
    if "$build/tools/fuzz/$target" -max_total_time="$seconds" -close_fd_mask=3 -timeout=10 \
        -rss_limit_mb=2048 -artifact_prefix="$build/findings/$target-" \
        "$scratch" "$root/tools/fuzz/corpus/$target" >"$log" 2>&1; then
        summary=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -1)
        echo "$target: ${summary:-no summary} (${seconds}s)"
    else
        echo "$target: FAILED, see $log and $build/findings/" >&2
        tail -40 "$log" >&2
        status=1
    fi
done
exit $status
