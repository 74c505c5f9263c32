#!/bin/sh
# The binary interface of libprh.so against the committed baseline
# (abi/libprh.abi, as abidw describes it). Additions are compatible: they
# must sit in the version node of the project's version, a node no earlier
# release used, and the baseline must be regenerated in the same commit. A
# removed symbol or a changed type fails unless the major version (the
# soname) changed. Exit 77 (skipped) without abidiff.
#   check_abi.sh check  LIBRARY BASELINE SOURCE_DIR GENERATED_DIR VERSION
#   check_abi.sh update LIBRARY BASELINE SOURCE_DIR GENERATED_DIR VERSION
# (update writes the baseline; it refuses a break without a new soname.)
set -u
mode=$1
lib=$2
baseline=$3
src=$4
generated=$5
version=$6
for tool in abidw abidiff; do
  command -v $tool >/dev/null 2>&1 || { echo "$tool not installed (Debian: abigail-tools)"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
regen="cmake --build <build> --target abi-baseline"
# Public types are those of the installed headers; source paths are made
# relative so that the description does not depend on the checkout.
abidw --no-corpus-path --no-comp-dir-path --no-show-locs --drop-private-types \
  --headers-dir "$src/include" --headers-dir "$generated" "$lib" |
  sed "s|path='$src/|path='|" >"$work/now.abi" || { echo "abidw failed on $lib" >&2; exit 1; }
soname() { sed -n "1s/.* soname='\([^']*\)'.*/\1/p" "$1"; }
symbols() {  # NAME VERSION lines of a description's exported symbols
  sed -n "s/.*<elf-symbol name='\([^']*\)' version='\([^']*\)'.*is-defined='yes'.*/\1 \2/p" "$1" | sort
}
node="PRH_$(echo "$version" | cut -d. -f1-2)"

if [ ! -f "$baseline" ]; then
  [ "$mode" = update ] || { echo "no baseline $baseline; make it with: $regen" >&2; exit 1; }
  cp "$work/now.abi" "$baseline" && echo "wrote $baseline" && exit 0
fi
old_so=$(soname "$baseline")
new_so=$(soname "$work/now.abi")

# abi/growable.abignore: the caller-allocated structs that grow at their end.
abidiff --no-show-locs --suppressions "$(dirname "$baseline")/growable.abignore" \
  "$baseline" "$work/now.abi" >"$work/diff.txt" 2>&1
status=$?
if [ $((status & 3)) != 0 ]; then
  cat "$work/diff.txt" >&2
  echo "abidiff could not compare $baseline with $lib (status $status)" >&2
  exit 1
fi
# abidiff counts a changed type as a compatible change (status 4), so the
# summaries decide: anything removed or changed breaks, additions do not.
broken=$(sed -n 's/.*changes summary: \([0-9]*\) Removed[^,]*, \([0-9]*\) Changed.*/\1 \2/p
  s/.*symbols changes summary: \([0-9]*\) Removed.*/\1 0/p' "$work/diff.txt" |
  awk '$1 + $2 > 0' | wc -l)
if { [ $((status & 8)) != 0 ] || [ "$broken" != 0 ]; } && [ "$old_so" = "$new_so" ]; then
  cat "$work/diff.txt" >&2
  echo "$lib breaks hosts built against $old_so (a removal or a changed type):" \
    "that needs a new major version" >&2
  exit 1
fi
# Added symbols belong to the node of this release, which no earlier one had.
symbols "$work/now.abi" >"$work/new.sym"
symbols "$baseline" >"$work/old.sym"
fail=0
if [ "$old_so" = "$new_so" ]; then
  join -v2 "$work/old.sym" "$work/new.sym" | while read -r name ver; do
    if [ "$ver" != "$node" ] || grep -q " $ver$" "$work/old.sym"; then
      echo "$name is new in $version but has version $ver: new functions go into a" \
        "node $node of their own in src/prh.map" >&2
      exit 1
    fi
  done || fail=1
fi
[ $fail = 0 ] || exit 1

if [ "$mode" = update ]; then
  cp "$work/now.abi" "$baseline"
  echo "wrote $baseline ($(wc -l <"$work/new.sym") symbols, $new_so)"
  exit 0
fi
if [ $status != 0 ] || ! cmp -s "$work/old.sym" "$work/new.sym"; then
  cat "$work/diff.txt"
  if [ "$old_so" != "$new_so" ]; then
    echo "the major version changed ($old_so to $new_so): regenerate the baseline with: $regen" >&2
  else
    echo "the interface grew, which is compatible; commit the regenerated baseline with the" \
      "change: $regen" >&2
  fi
  exit 1
fi
echo "$lib: the interface of $old_so, $(wc -l <"$work/new.sym") symbols, as the baseline says"
