#!/bin/sh
# Checks that a shared library exports exactly the names of a list, each
# with a symbol version, and that it needs no shared library but the C
# library.
# Usage: check_exports.sh LIBRARY EXPECTED_LIST
set -eu
lib=$1
want=$2
# The list keeps its own order (new names go at its end); compare it sorted.
sorted=$(mktemp)
trap 'rm -f "$sorted"' EXIT
grep -v '^#' "$want" | sort >"$sorted"
versioned=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TtWwDdBbRr]$/ {print $3}' | sort)
# Each export carries a version node of the release that added it
# (name@@PRH_1.0, src/prh.map); the list names the functions alone.
unversioned=$(printf '%s\n' "$versioned" | grep -v '@@PRH_[0-9]*\.[0-9]*$' || true)
if [ -n "$unversioned" ]; then
  echo "exports of $lib without a PRH_x.y version: $unversioned" >&2
  exit 1
fi
got=$(printf '%s\n' "$versioned" | sed 's/@@.*//' | sort)
if ! printf '%s\n' "$got" | diff -u "$sorted" -; then
  echo "exported names of $lib differ from $want" >&2
  exit 1
fi
needed=$(readelf -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | grep -v '^libc\.so' || true)
if [ -n "$needed" ]; then
  echo "$lib needs more than the C library: $needed" >&2
  exit 1
fi
echo "$lib: $(printf '%s\n' "$got" | wc -l) exports, needs only the C library"
