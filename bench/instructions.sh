#!/bin/sh
# Instructions per call of every measured operation, counted by callgrind:
# the cost of Measured() at 1100 calls minus its cost at 100, divided by 1000.
# Repeatable whatever the machine's load.
# Usage: bench/instructions.sh BUILD_DIR
set -eu
tool="$1/bench/count_ops"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cost() {  # cost NAME REPEATS: instructions inside Measured()
  valgrind --tool=callgrind --callgrind-out-file="$work/out" --toggle-collect=Measured \
    "$tool" "$1" "$2" >/dev/null 2>&1
  callgrind_annotate "$work/out" 2>/dev/null | awk '/PROGRAM TOTALS/ {gsub(",", "", $1); print $1}'
}
printf '%-26s %s\n' "operation" "instructions/call"
"$tool" --list | while IFS= read -r name; do
  low=$(cost "$name" 100)
  high=$(cost "$name" 1100)
  printf '%-26s %s\n' "$name" $(( (high - low) / 1000 ))
done
