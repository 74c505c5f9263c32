#!/bin/sh
# The committed generated files are what prh_gen writes now: it writes them
# into a temporary folder and each must equal its committed copy.
# Usage: check.sh PRH_GEN SOURCE_DIR
set -eu
gen=$1
src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$gen" "$src" "$work" >"$work.list" || { rm -f "$work.list"; exit 1; }
files=$(cat "$work.list")
rm -f "$work.list"
status=0
for f in $files; do
  if ! diff -u "$src/$f" "$work/$f" >"$work/diff" 2>&1; then
    cat "$work/diff" >&2
    echo "$f differs from what prh_gen writes: run \`cmake --build <build> --target regenerate\`" \
      "and commit it (edit the library's tables, gen/ or the templates, not the file)" >&2
    status=1
  fi
done
[ "$status" = 0 ] && echo "$(echo "$files" | wc -l) generated files as prh_gen writes them"
exit "$status"
