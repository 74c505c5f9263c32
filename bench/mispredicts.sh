#!/bin/sh
# Conditional and indirect branches mispredicted per telegram of the mixed
# stream, as cachegrind's branch simulator sees them: the cost of a
# run of 41,060 telegrams minus that of 4,096 (one pass to
# train the predictors), divided by the difference. The simulated predictor
# is simpler than a real one, so the figures compare versions, not machines.
# Usage: bench/mispredicts.sh BUILD_DIR
set -eu
tool="$1/bench/count_ops"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
counts() {  # counts FN REPEATS: "Ir Bc Bcm Bi Bim" of the whole run
  valgrind --tool=cachegrind --cache-sim=no --branch-sim=yes \
    --cachegrind-out-file="$work/out" "$tool" --stream "$1" "$2" >/dev/null 2>&1
  awk '/^summary:/ {print $2, $3, $4, $5, $6}' "$work/out"
}
low=4096
high=41060
printf '%-18s %8s %8s %8s %8s\n' "stream" "instr" "cond" "cond mis" "ind mis"
for fn in empty floor PrHandler prh_node_receive; do
  set -- $(counts "$fn" $low)
  l_ir=$1 l_bc=$2 l_bcm=$3 l_bim=$5
  set -- $(counts "$fn" $high)
  d=$((high - low))
  awk -v n="$fn" -v d="$d" -v ir=$(($1 - l_ir)) -v bc=$(($2 - l_bc)) -v bcm=$(($3 - l_bcm)) \
    -v bim=$(($5 - l_bim)) 'BEGIN {printf "%-18s %8.1f %8.1f %8.2f %8.2f\n", n, ir/d, bc/d, bcm/d, bim/d}'
done
