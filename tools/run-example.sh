#!/bin/sh
# Builds the programs and runs them on the bundled example, a four-second
# 44.1 kHz stereo clip. The results land in example-output/.
set -e
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc 2>/dev/null || echo 2)" --target zeltocodec zeltolame zeltodec
out=example-output
mkdir -p "$out"
in=examples/example.wav

echo "== zeltocodec -e: low band (22.05 kHz) and side info"
build/codec_tool/zeltocodec -e "$in" "$out/example.low.wav" "$out/example.zt"
echo "== zeltocodec -d: full band rebuilt from the two"
build/codec_tool/zeltocodec -d "$out/example.low.wav" "$out/example.decoded.wav" "$out/example.zt"
echo "== zeltolame --abr 64: an MP3 file with the side info inside"
build/wrapper/zeltolame --abr 64 "$in" "$out/example.zlx"
echo "== zeltodec: the MP3 file played back in full band"
build/zlx_decoder/zeltodec "$out/example.zlx" "$out/example.zlx.wav"

echo
echo "Results in $out/:"
echo "  example.low.wav      the low band as it travels (half rate)"
echo "  example.zt           its side-info stream"
echo "  example.decoded.wav  the full band rebuilt by the decoder"
echo "  example.zlx          an MP3 file any player plays (low band), side info inside"
echo "  example.zlx.wav      that MP3 file decoded by zeltodec: full band again"
