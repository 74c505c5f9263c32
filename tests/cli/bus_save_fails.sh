#!/bin/bash
# An emulated node of prh bus whose save fails (tests/faultshim, LD_PRELOAD
# fails the first rename): the reply that would announce the store is
# withheld and named on stderr, the node goes on with what the file holds,
# and the bus exits 1 when stopped.
# Usage: bus_save_fails.sh TOOL SHIM
set -u
PRH=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
SHIM=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
work=$(mktemp -d)
bus=
trap '[ -n "$bus" ] && kill -9 $bus 2>/dev/null; rm -rf "$work"' EXIT
cd "$work" || exit 1
fail=0
PRH_FAULT=rename:1 LD_PRELOAD=$SHIM "$PRH" bus --socket bus.sock --node 7,state=s7.prm 2>bus.err &
bus=$!
i=0
until grep -qs 'listening on' bus.err; do
  i=$((i + 1))
  [ $i -lt 200 ] || { echo "the bus never listened" >&2; exit 1; }
  sleep 0.05
done
timeout 10 "$PRH" dump bus.sock --count 3 >dump.txt &
dump=$!
sleep 0.3
timeout 10 "$PRH" send bus.sock '00 80 03 55 0C 00 08' '00 80 02 93 0C 00'
wait $dump || { echo "dump exited $?" >&2; fail=1; }
kill -TERM $bus
wait $bus
rc=$?
bus=
sed 's/^([0-9.]*) //' dump.txt >got.txt
printf '%s\n' '00 80 03 55 0C 00 08' '00 80 02 93 0C 00' \
  '00 08 11 17 0C 00 05 00 00 00 0B 6D 61 6E 75 61 6C 6C 79 20 20' >expected.txt
cmp -s got.txt expected.txt || { diff expected.txt got.txt >&2; echo "the store's reply left, or the read shows the store" >&2; fail=1; }
grep -qx 'prh bus: node 7: reply withheld, the store was not saved: 00 80 03 55 0C 00 08' bus.err || { cat bus.err >&2; fail=1; }
[ $rc -eq 1 ] || { echo "bus exited $rc after a failed save, not 1" >&2; fail=1; }
[ ! -e s7.prm ] || { echo "a state file appeared though its save failed" >&2; fail=1; }
[ $fail -eq 0 ] && echo "bus: a failed save withholds its reply"
exit $fail
