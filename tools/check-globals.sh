#!/bin/sh
# Lists the writable globals of the static libraries (symbols in .data,
# .bss and their thread-local forms; .data.rel.ro is read-only once loaded)
# and fails on any that tools/globals-allowlist.txt does not name.
#
#   tools/check-globals.sh build
#
# An allowlist line is "<library>: <symbol as nm -C prints it> | <reason>";
# a library of "*" stands for any.
# Two kinds of compiler-made symbols are left out: the guard variable of a
# function-local static (its static is listed itself) and DW.ref.* (the
# pointer to the exception personality routine). An entry that no library
# defines any more is reported, not failed, so that removing a global never
# breaks the check.
set -eu
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
allowlist="$here/globals-allowlist.txt"
found=$(mktemp)
allowed=$(mktemp)
trap 'rm -f "$found" "$allowed"' EXIT

libraries=$(find "$build" -name 'libzelto*.a' -not -path '*/_deps/*' | sort)
if [ -z "$libraries" ]; then
    echo "check-globals: no libzelto*.a under $build" >&2
    exit 2
fi
for library in $libraries; do
    nm -C --defined-only -f sysv "$library" 2>/dev/null |
        awk -F'|' -v lib="$(basename "$library")" '
            NF >= 7 {
                section = $7; gsub(/ /, "", section)
                name = $1; sub(/ +$/, "", name)
                if (section !~ /^\.(data|bss|tdata|tbss)/ || section ~ /^\.data\.rel\.ro/) next
                if (name ~ /^guard variable for / || name ~ /^DW\.ref\./) next
                print lib ": " name
            }'
done | sort -u >"$found"

grep -v '^[[:space:]]*\(#\|$\)' "$allowlist" | sed 's/ | .*//' | sort -u >"$allowed"

# A found global is allowed by its own line or by "*: <symbol>" (a static of
# an inline function, defined in every library that calls it).
unexpected=$(awk 'NR == FNR { allowed[$0] = 1; next }
                  { symbol = substr($0, index($0, ": ") + 2) }
                  !($0 in allowed) && !(("*: " symbol) in allowed)' "$allowed" "$found")
stale=$(awk 'NR == FNR { found[$0] = 1; symbol = substr($0, index($0, ": ") + 2); any[symbol] = 1; next }
             /^\*: / { if (!(substr($0, 4) in any)) print; next }
             !($0 in found)' "$found" "$allowed")
if [ -n "$stale" ]; then
    echo "check-globals: allowlist entries no library defines (remove them):"
    echo "$stale" | sed 's/^/  /'
fi
if [ -n "$unexpected" ]; then
    echo "check-globals: writable globals not in tools/globals-allowlist.txt:" >&2
    echo "$unexpected" | sed 's/^/  /' >&2
    echo "Keep state in records owned by the caller; make tables const." >&2
    exit 1
fi
echo "check-globals: $(wc -l <"$found") writable globals, all allowed"
