#!/bin/sh
# Checks what users get: `cmake --install` into a scratch prefix (exactly the
# expected files, the library's links and pkg-config file, programs that run
# from there in another folder, manual
# pages that render and lint clean with warnings as errors), then the Debian
# package: built with cpack, its control fields, and its programs run after
# unpacking it into a scratch root. Takes a few seconds; leaves nothing behind.
#
#   tools/check-install.sh [build-dir]     (default: build, already built)
set -eu
cd "$(dirname "$0")/.."
source_dir=$(pwd)
build=$(cd "${1:-build}" && pwd)
example="$source_dir/examples/example.wav"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zelto-check-install.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
trap 'exit 1' HUP INT TERM

fail() {
    echo "check-install: $*" >&2
    exit 1
}

# The tools this check needs, with the Debian package of each.
for need in cmake:cmake cpack:cmake dpkg-deb:dpkg dpkg-shlibdeps:dpkg-dev mandoc:mandoc \
            groff:groff-base man:man-db file:file objcopy:binutils strings:binutils soxi:sox lame:lame; do
    command -v "${need%%:*}" >/dev/null 2>&1 || fail "${need%%:*} is missing (Debian package ${need#*:})"
done

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $build/CMakeCache.txt"

# Runs the three programs found in $1 on the example, from the folder $2,
# which holds nothing else: the programs must need neither tree.
run_programs() {
    bin=$1
    work=$2
    mkdir -p "$work"
    cp "$example" "$work/song.wav"
    (
        cd "$work"
        "$bin/zeltocodec" -e song.wav low.wav side.zt
        "$bin/zeltocodec" -d low.wav full.wav side.zt
        "$bin/zeltolame" --abr 64 song.wav
        "$bin/zeltodec" song.zlx song-full.wav
    ) >"$work.log" 2>&1 || { cat "$work.log" >&2; fail "the programs in $bin failed in $work"; }
    for output in low.wav side.zt full.wav song.zlx song-full.wav; do
        [ -s "$work/$output" ] || fail "$bin: no $output"
    done
    [ "$(soxi -r "$work/song-full.wav")" = 44100 ] || fail "$bin: zeltodec output not at 44100 Hz"
}

# The build tree's programs give the reference outputs.
mkdir "$scratch/build-bin"
ln -s "$build/codec_tool/zeltocodec" "$build/wrapper/zeltolame" "$build/zlx_decoder/zeltodec" "$scratch/build-bin/"
run_programs "$scratch/build-bin" "$scratch/reference"
compare_with_reference() {
    work=$1
    for output in low.wav side.zt full.wav; do
        cmp -s "$work/$output" "$scratch/reference/$output" || fail "$work/$output differs from the build tree's"
    done
    cmp -s "$work/song.zlx" "$scratch/reference/song.zlx" || fail "$work/song.zlx differs from the build tree's"
    cmp -s "$work/song-full.wav" "$scratch/reference/song-full.wav" ||
        fail "$work/song-full.wav differs from the build tree's"
}

# --- cmake --install into a scratch prefix ---------------------------------
prefix="$scratch/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
# The headers are every public header of the source tree.
headers=$(cd "$source_dir" && ls include/zelto/*.h)
expected=$(printf '%s\n' "bin/zeltocodec
bin/zeltodec
bin/zeltolame
$headers
lib/libzelto.a
lib/libzelto.so.$version.0
lib/pkgconfig/zelto.pc
share/doc/zelto/README.md
share/doc/zelto/docs/report/README.md
share/doc/zelto/docs/report/spectrogram-example.png
share/doc/zelto/docs/report/spectrogram-music.png
share/man/man1/zeltocodec.1.gz
share/man/man1/zeltodec.1.gz
share/man/man1/zeltolame.1.gz" | LC_ALL=C sort)
installed=$(cd "$prefix" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[ "$installed" = "$expected" ] || {
    printf 'installed:\n%s\nexpected:\n%s\n' "$installed" "$expected" >&2
    fail "cmake --install put other files than expected"
}
# The library's names: the soname and the link-time name point at it.
[ "$(readlink "$prefix/lib/libzelto.so.0")" = "libzelto.so.$version.0" ] || fail "no libzelto.so.0 link"
[ "$(readlink "$prefix/lib/libzelto.so")" = libzelto.so.0 ] || fail "no libzelto.so link"
grep -qx "prefix=$prefix" "$prefix/lib/pkgconfig/zelto.pc" || fail "zelto.pc does not name $prefix"
# Debug information names the source files; the code itself must not.
for program in bin/zeltocodec bin/zeltolame bin/zeltodec lib/libzelto.so.0; do
    objcopy --strip-debug "$prefix/$program" "$scratch/$(basename "$program").stripped"
    if strings "$scratch/$(basename "$program").stripped" | grep -q -e "$source_dir" -e "$build"; then
        fail "$program refers to the source or build tree"
    fi
done

for page in zeltocodec zeltolame zeltodec; do
    installed_page="$prefix/share/man/man1/$page.1.gz"
    source_page="$source_dir/docs/man/$page.1"
    zcat "$installed_page" | cmp -s - "$source_page" || fail "$installed_page is not $source_page"
    # gzip -n: no name and no time stamp in the header (bytes 4 to 7 are zero).
    [ "$(od -An -tx1 -j3 -N5 "$installed_page" | tr -d ' \n')" = 0000000000 ] ||
        fail "$installed_page carries a name or time stamp"
    grep -qx ".Os Zelto $version" "$source_page" || fail "$page.1 does not name version $version"
    lint=$(mandoc -T lint -W warning "$source_page" 2>&1) || { echo "$lint" >&2; fail "mandoc: $page.1"; }
    [ -z "$lint" ] || { echo "$lint" >&2; fail "mandoc: $page.1"; }
    groff_out=$(groff -mandoc -ww -z "$source_page" 2>&1)
    [ -z "$groff_out" ] || { echo "$groff_out" >&2; fail "groff: $page.1"; }
    rendered=$(MANWIDTH=80 MAN_KEEP_FORMATTING= man -l "$installed_page" 2>"$scratch/man.err")
    [ ! -s "$scratch/man.err" ] || { cat "$scratch/man.err" >&2; fail "man -l $page.1.gz"; }
    # What `man zeltolame` finds once the prefix is on the manual path.
    [ "$(MANPATH="$prefix/share/man" man -w "$page")" = "$installed_page" ] || fail "man -w $page misses $installed_page"
    for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" EXAMPLES; do
        printf '%s\n' "$rendered" | grep -qx "$section" || fail "$page.1 has no $section section"
    done
done

run_programs "$prefix/bin" "$scratch/installed"
compare_with_reference "$scratch/installed"

# --- the Debian package --------------------------------------------------------
(cd "$build" && cpack -G DEB -B "$scratch/package" >"$scratch/cpack.log" 2>&1) ||
    { cat "$scratch/cpack.log" >&2; fail "cpack -G DEB failed"; }
arch=$(dpkg --print-architecture)
deb="$scratch/package/zelto_${version}_$arch.deb"
[ -f "$deb" ] || fail "no $deb"
info=$(dpkg-deb -I "$deb")
printf '%s\n' "$info"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = zelto ] || fail "package name is not zelto"
[ "$(field Version)" = "$version" ] || fail "package version is not $version"
[ "$(field Architecture)" = "$arch" ] || fail "package architecture is not $arch"
[ "$(field Section)" = sound ] || fail "package section is not sound"
depends=$(field Depends)
for dependency in lame libmpg123 libc6 libstdc++6; do
    printf '%s\n' "$depends" | tr ',' '\n' | grep -q "^ *$dependency" || fail "Depends lacks $dependency: $depends"
done
contents=$(dpkg-deb -c "$deb")
for page in zeltocodec zeltolame zeltodec; do
    printf '%s\n' "$contents" | grep -q "\./usr/share/man/man1/$page\.1\.gz$" || fail "the package lacks $page.1.gz"
done
for file in $headers lib/libzelto.a lib/libzelto.so.0 lib/pkgconfig/zelto.pc; do
    printf '%s\n' "$contents" | grep -q "\./usr/$file\( ->.*\)\?$" || fail "the package lacks /usr/$file"
done

root="$scratch/root"
dpkg-deb -x "$deb" "$root"
for program in zeltocodec zeltolame zeltodec; do
    file "$root/usr/bin/$program" | grep -q ', stripped' || fail "$program is not stripped in the package"
done
grep -qx "prefix=/usr" "$root/usr/lib/pkgconfig/zelto.pc" || fail "the package's zelto.pc does not name /usr"
run_programs "$root/usr/bin" "$scratch/unpacked"
compare_with_reference "$scratch/unpacked"
echo "check-install: install, manual pages and $(basename "$deb") passed"
