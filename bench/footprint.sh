#!/bin/sh
# Size and run-time dependencies of the shared library.
# Usage: bench/footprint.sh BUILD_DIR
set -eu
lib=$(readlink -f "$1/libprh.so")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
strip -o "$work/libprh.so" "$lib"
echo "library:        $(basename "$lib")"
echo "size:           $(wc -c <"$lib") bytes as built, $(wc -c <"$work/libprh.so") bytes stripped"
needed=$(readelf -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
echo "needs:          ${needed:-nothing}"
echo "exports:        $(nm -D --defined-only "$lib" | awk '$2 == "T"' | wc -l) functions"
size "$work/libprh.so" | awk 'NR == 2 {printf "text/data/bss:  %s / %s / %s bytes\n", $1, $2, $3}'
