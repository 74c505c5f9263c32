#!/bin/sh
# Throughput of `prh node` over a generated session of one million request
# telegrams, beside the parse-and-print baseline (the same lines read and
# written, no library call). Prints both times (best of three) and the ratio
# baseline / node: 1.0 would mean the library costs nothing.
# Usage: bench/cli_throughput.sh BUILD_DIR [COUNT]
set -eu
build=$1
count=${2:-1000000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A mix of the requests a busy bus carries.
awk -v n="$count" 'BEGIN {
  split("00 80 02 93 0C 00|00 80 02 95 0A 81|00 80 02 9B 0E 00|00 80 01 82 03|" \
        "00 80 02 8A 01 81|00 80 03 D2 0C 00 09|00 FC 04 07 01 AB CD 01|00 80 01 FE 0B", t, "|")
  for (i = 0; i < n; ++i) print t[i % 8 + 1]
}' >"$work/session.txt"

. "$(dirname "$0")/best_of_three.sh"
node=$(best "$work/session.txt" "$build/bin/prh" node)
base=$(best "$work/session.txt" "$build/bench/cli_baseline")
echo "telegrams:        $count"
echo "prh node:         $node s"
echo "parse-and-print:  $base s"
echo "$base $node" | awk '{printf "ratio:            %.2f (baseline time / node time)\n", $1 / $2}'
