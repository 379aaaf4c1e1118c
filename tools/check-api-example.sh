#!/bin/sh
# The library as another program gets it: `cmake --install` into a scratch
# prefix, every examples/*.c built against the installed headers and
# libzelto with nothing but `pkg-config --cflags --libs zelto` (warnings as
# errors, plain C99), then the decode example run on a .zlx made from the
# bundled example by the built zeltolame: its output must be zeltodec's,
# byte for byte, from a file and from standard input, with and without the
# gap fill. Takes a few seconds; leaves nothing behind.
#
#   tools/check-api-example.sh [build-dir]     (default: build, already built)
set -eu
cd "$(dirname "$0")/.."
source_dir=$(pwd)
build=$(cd "${1:-build}" && pwd)

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zelto-check-api.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
trap 'exit 1' HUP INT TERM

fail() {
    echo "check-api-example: $*" >&2
    exit 1
}
for need in cc pkg-config cmake; do
    command -v "$need" >/dev/null 2>&1 || fail "$need is missing"
done

prefix="$scratch/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
pkg-config --exists zelto || fail "pkg-config finds no zelto in $PKG_CONFIG_PATH"
flags=$(pkg-config --cflags --libs zelto)
case $flags in
*"$source_dir"* | *"$build"*) fail "pkg-config's flags name the source or build tree: $flags" ;;
esac

built=0
for example in "$source_dir"/examples/*.c; do
    name=$(basename "$example" .c)
    # shellcheck disable=SC2086
    cc -std=c99 -Wall -Wextra -Wpedantic -Werror "$example" -o "$scratch/$name" $flags ||
        fail "$name.c does not build against the installed library"
    built=$((built + 1))
done
[ -x "$scratch/decode_example" ] || fail "no decode_example built"
# The decode example linked statically too: libzelto.a with what
# `pkg-config --static` says it needs.
static_libs=$(pkg-config --static --libs zelto | sed 's/-lzelto\b//')
# shellcheck disable=SC2086
cc -std=c99 -Wall -Wextra -Wpedantic -Werror "$source_dir/examples/decode_example.c" \
    -o "$scratch/decode_example_static" $(pkg-config --cflags zelto) "$prefix/lib/libzelto.a" $static_libs ||
    fail "decode_example.c does not link statically against the installed libzelto.a"
if ldd "$scratch/decode_example_static" | grep -q libzelto; then
    fail "the statically linked decode_example still loads libzelto"
fi

# Run against the installed library only.
export LD_LIBRARY_PATH="$prefix/lib"
ldd "$scratch/decode_example" | grep -q "$prefix/lib/libzelto.so.0" ||
    fail "decode_example does not load the installed libzelto.so.0"

zlx="$scratch/example.zlx"
"$build/wrapper/zeltolame" --quiet --abr 64 "$source_dir/examples/example.wav" "$zlx" >/dev/null 2>&1 ||
    fail "zeltolame failed on the example"
for fill in "" --no-gap-fill; do
    # shellcheck disable=SC2086
    "$build/zlx_decoder/zeltodec" $fill "$zlx" "$scratch/zeltodec.wav" 2>/dev/null ||
        fail "zeltodec $fill failed"
    # shellcheck disable=SC2086
    "$scratch/decode_example" $fill "$zlx" "$scratch/api.wav" 2>"$scratch/messages" ||
        { cat "$scratch/messages" >&2; fail "decode_example $fill failed"; }
    cmp -s "$scratch/api.wav" "$scratch/zeltodec.wav" || fail "decode_example $fill differs from zeltodec"
    # shellcheck disable=SC2086
    "$scratch/decode_example_static" $fill "$zlx" "$scratch/static.wav" 2>/dev/null ||
        fail "the statically linked decode_example $fill failed"
    cmp -s "$scratch/static.wav" "$scratch/zeltodec.wav" ||
        fail "the statically linked decode_example $fill differs from zeltodec"
    # shellcheck disable=SC2086
    "$scratch/decode_example" $fill -r - "$scratch/api.raw" <"$zlx" 2>/dev/null ||
        fail "decode_example $fill -r from standard input failed"
    tail -c +45 "$scratch/zeltodec.wav" | cmp -s - "$scratch/api.raw" ||
        fail "decode_example $fill -r from standard input differs from zeltodec"
done
# A file that is no MP3 stream ends with a status, not a crash.
head -c 5000 "$source_dir/examples/example.wav" >"$scratch/noise.zlx"
if "$scratch/decode_example" "$scratch/noise.zlx" "$scratch/none.wav" 2>/dev/null; then
    fail "decode_example took a WAV file for a .zlx"
fi
echo "check-api-example: $built example(s) built against the installed library, decode_example also statically; both match zeltodec"
