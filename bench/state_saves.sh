#!/usr/bin/env bash
# Stores per second of `prh node --state FILE`: a replayed file of 10^6
# SetPrm lines (one save per input block), and a peer that sends one line
# and waits for its reply before the next (one save per store, each on the
# disk before the reply leaves).
# Usage: bench/state_saves.sh BUILD_DIR [LINES] [INTERACTIVE_LINES]
set -eu
PRH="$1/bin/prh"
lines=${2:-1000000}
interactive=${3:-2000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
awk -v n="$lines" 'BEGIN { for (i = 1; i <= n; i++) printf "00 80 03 55 04 %02X %02X\n", int(i / 256) % 256, i % 256 }' >"$work/replay.txt"

start=$(date +%s.%N)
"$PRH" node --state "$work/a.prm" "$work/replay.txt" >/dev/null 2>&1
end=$(date +%s.%N)
awk -v n="$lines" -v s="$start" -v e="$end" 'BEGIN { printf "replay of %d stores: %.2f s, %.0f stores/s\n", n, e - s, n / (e - s) }'

start=$(date +%s.%N)
"$PRH" node >/dev/null <"$work/replay.txt"
end=$(date +%s.%N)
awk -v n="$lines" -v s="$start" -v e="$end" 'BEGIN { printf "the same without --state: %.2f s\n", e - s }'

mkfifo "$work/in" "$work/out"
"$PRH" node --state "$work/b.prm" <"$work/in" >"$work/out" 2>/dev/null &
exec 3>"$work/in" 4<"$work/out"
start=$(date +%s.%N)
head -n "$interactive" "$work/replay.txt" | while IFS= read -r line; do
  printf '%s\n' "$line" >&3
  read -r reply <&4
done
end=$(date +%s.%N)
exec 3>&-
wait
awk -v n="$interactive" -v s="$start" -v e="$end" 'BEGIN { printf "one line at a time, %d stores: %.2f s, %.0f stores/s\n", n, e - s, n / (e - s) }'
