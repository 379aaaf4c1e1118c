#!/bin/sh
# Builds the programs and runs them on the bundled example.
set -e
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc 2>/dev/null || echo 2)" --target zeltocodec
build/codec_tool/zeltocodec -h
