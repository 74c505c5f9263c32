#!/bin/sh
# Throughput of `prh decode` and `prh decode --json` over a file of one
# million telegram lines: the requests of a busy bus and the node's replies
# to them (texts included), half and half. Prints the best of three wall
# times of each; with a second tool (e.g. a build from before a change) it
# times that one too, on the same file.
# Usage: bench/decode_throughput.sh BUILD_DIR [COUNT] [OTHER_PRH]
set -eu
build=$1
count=${2:-1000000}
other=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '%s\n' '00 80 02 93 0C 00' '00 80 02 95 0A 81' '00 80 02 9B 0E 00' '00 80 01 82 03' \
  '00 80 02 8A 01 81' '00 80 03 D2 0C 00 09' '00 80 01 FE 0B' \
  '00 80 16 4C 02 01 02 FE 70 0C 80 20 20 20 6D 41 53 69 67 6E 61 6C 74 65 73 74' >"$work/req.txt"
"$build/bin/prh" node "$work/req.txt" | sed 's/ *#.*//' >"$work/rpl.txt"
cat "$work/req.txt" "$work/rpl.txt" >"$work/mix.txt"
awk -v n="$count" '{ l[NR] = $0 } END { for (i = 0; i < n; ++i) print l[i % NR + 1] }' \
  "$work/mix.txt" >"$work/lines.txt"

. "$(dirname "$0")/best_of_three.sh"
echo "lines:                    $count"
echo "prh decode:               $(best "$work/lines.txt" "$build/bin/prh" decode) s"
echo "prh decode --json:        $(best "$work/lines.txt" "$build/bin/prh" decode --json) s"
if [ -n "$other" ]; then
  echo "$other decode:        $(best "$work/lines.txt" "$other" decode) s"
  echo "$other decode --json: $(best "$work/lines.txt" "$other" decode --json) s"
fi
