#!/bin/sh
# Kills `prh node --state FILE` at arbitrary moments while it stores one
# parameter after another, and checks that FILE is never torn: always 50
# bytes, every word but parameter 4's at its default, and parameter 4 at a
# value some SetPrm of the input has stored. Rounds end with SIGKILL,
# SIGTERM and SIGINT in turn: after the last two no FILE.tmp remains, and a
# FILE.tmp that SIGKILL left is gone after the next start.
# Usage: state_kill.sh TOOL
set -eu
PRH=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

count=4000
i=1
while [ $i -le $count ]; do
  printf '00 80 03 55 04 %02X %02X\n' $((i / 256)) $((i % 256))
  i=$((i + 1))
done >input.txt

# The file as the defaults leave it, with parameter 4 blanked out.
printf '00 80 03 55 04 00 00\n' | "$PRH" node --state ref.prm >/dev/null
reference=$(od -An -v -tu2 ref.prm | tr -s ' \n' ' ' | awk '{$5="*"; print}')

round=1
while [ $round -le 12 ]; do
  rm -f s.prm s.prm.*
  # The input arrives in bursts, so the node saves at every pause.
  (
    n=1
    while [ $n -le $count ]; do
      sed -n "${n},$((n + 199))p" input.txt
      n=$((n + 200))
      sleep 0.01
    done
  ) | "$PRH" node --state s.prm >/dev/null 2>&1 &
  pid=$!
  # A different moment each round: from right at start to well into the run.
  sleep "0.0$((round * 7 % 10))$round"
  case $((round % 3)) in
    0) sig=KILL ;;
    1) sig=TERM ;;
    *) sig=INT ;;
  esac
  pkill -$sig -x prh -P $$ 2>/dev/null || kill -s $sig $pid 2>/dev/null || true
  wait $pid 2>/dev/null || true
  if [ -e s.prm.tmp ]; then
    if [ $sig != KILL ]; then echo "round $round: SIG$sig left s.prm.tmp" >&2; exit 1; fi
    "$PRH" node --state s.prm </dev/null >/dev/null 2>&1
    [ ! -e s.prm.tmp ] || { echo "round $round: s.prm.tmp survived a restart" >&2; exit 1; }
    echo "round $round: SIGKILL left s.prm.tmp; the next start removed it"
  fi
  if [ -e s.prm ]; then
    size=$(wc -c <s.prm)
    [ "$size" -eq 50 ] || { echo "round $round: s.prm has $size bytes" >&2; exit 1; }
    words=$(od -An -v -tu2 s.prm | tr -s ' \n' ' ')
    got=$(echo "$words" | awk '{$5="*"; print}')
    p4=$(echo "$words" | awk '{print $5}')
    [ "$got" = "$reference" ] || { echo "round $round: torn file: $words" >&2; exit 1; }
    [ "$p4" -ge 1 ] && [ "$p4" -le $count ] || { echo "round $round: parameter 4 is $p4" >&2; exit 1; }
    echo "round $round: intact, parameter 4 = $p4"
  else
    echo "round $round: killed before the first save"
  fi
  round=$((round + 1))
done
