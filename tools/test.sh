#!/bin/sh
# Builds everything and runs the whole test suite: once as a normal build
# with warnings as errors (then the writable globals of the libraries, the
# files past 4 GiB, a short run of the report tool, the install and the
# Debian package, the listening pages in headless Chromium, and a live
# stream through icecast2), once under AddressSanitizer and
# UndefinedBehaviorSanitizer; then every fuzz target runs for 30 seconds
# from its seed corpus.
set -e
cd "$(dirname "$0")/.."
tools/install-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELTO_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build -j"$jobs" --output-on-failure
tools/check-globals.sh build # writable globals of the libraries against tools/globals-allowlist.txt (1 s)
# Files past 4 GiB (label "large", about 90 s and 7 GB in build/, removed afterwards).
ZELTO_LARGE_TESTS=1 ctest --test-dir build -L large --output-on-failure
tools/report/ci_check.sh build
tools/check-install.sh build
tools/check-api-example.sh build # examples/*.c built with pkg-config against an installed copy, run against zeltodec
tools/report/browser_check.py --shots build/browser docs/listen build/listen-check
tools/icecast/live_stream_test.sh build || [ $? -eq 77 ] # a .zlx through icecast2, played live (21 s); 77: skipped

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DZELTO_WERROR=ON -DZELTO_SANITIZE=ON -DZELTO_BUILD_TOOLS=OFF >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan -j"$jobs" --output-on-failure
tools/fuzz/run_fuzzers.sh 30
echo "test.sh: all tests passed"
