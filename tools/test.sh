#!/bin/sh
# Builds everything and runs the whole test suite: once as a normal build
# with warnings as errors (then a short run of the report tool), once under
# AddressSanitizer and UndefinedBehaviorSanitizer; then every fuzz target
# runs for 30 seconds from its seed corpus.
set -e
cd "$(dirname "$0")/.."
tools/install-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELTO_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build -j"$jobs" --output-on-failure
tools/report/ci_check.sh build
tools/icecast/live_stream_test.sh build || [ $? -eq 77 ] # a .zlx through icecast2, played live (21 s); 77: skipped

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DZELTO_WERROR=ON -DZELTO_SANITIZE=ON -DZELTO_BUILD_TOOLS=OFF >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan -j"$jobs" --output-on-failure
tools/fuzz/run_fuzzers.sh 30
echo "test.sh: all tests passed"
