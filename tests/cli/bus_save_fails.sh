#!/bin/bash
# An emulated node of prh bus whose save fails (tests/faultshim, LD_PRELOAD
# fails the first rename): the reply that would announce the store is
# withheld and named on stderr, the node goes on with what the file holds,
# and the bus exits 1 when stopped. A save renamed into place whose folder
# cannot be flushed leaves the node unsaved: it sends no reply at all, the
# store's nor a later read's, until a save made again (at a wait, once a
# second at least) succeeds; then replies flow again.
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

# The folder flushes of the first three saves fail (each save: an fsync of
# the temporary file, then one of the folder).
rm -f bus.sock bus.err dump.txt s7.prm
PRH_FAULT=fsync:2,fsync:4,fsync:6 PRH_FAULT_TRACE=trace.txt LD_PRELOAD=$SHIM \
  "$PRH" bus --socket bus.sock --node 7,state=s7.prm 2>bus.err &
bus=$!
i=0
until grep -qs 'listening on' bus.err; do
  i=$((i + 1))
  [ $i -lt 200 ] || { echo "the bus never listened" >&2; exit 1; }
  sleep 0.05
done
timeout 20 "$PRH" dump bus.sock --count 4 >dump.txt &
dump=$!
sleep 0.3
timeout 10 "$PRH" send bus.sock '00 80 03 55 0C 00 08' '00 80 02 93 0C 00'
i=0
until grep -qs 'saved; it replies again' bus.err; do
  i=$((i + 1))
  [ $i -lt 200 ] || { echo "the save was never made again" >&2; fail=1; break; }
  sleep 0.05
done
timeout 10 "$PRH" send bus.sock '00 80 02 93 0C 00'
wait $dump || { echo "dump exited $?" >&2; fail=1; }
kill -TERM $bus
wait $bus
bus=
sed 's/^([0-9.]*) //' dump.txt >got.txt
printf '%s\n' '00 80 03 55 0C 00 08' '00 80 02 93 0C 00' '00 80 02 93 0C 00' \
  '00 08 11 17 0C 00 08 01 F4 00 0B 20 20 20 20 20 35 30 30 6D 73' >expected.txt
cmp -s got.txt expected.txt || { diff expected.txt got.txt >&2; echo "a reply left while the store was not yet saved" >&2; fail=1; }
for r in '00 80 03 55 0C 00 08' '00 80 02 93 0C 00'; do
  grep -qx "prh bus: node 7: reply withheld, the store is not yet saved: $r" bus.err ||
    { cat bus.err >&2; echo "the reply to $r is not named as withheld" >&2; fail=1; }
done
[ "$(grep -c 'cannot flush the folder' bus.err)" = 1 ] || { cat bus.err >&2; echo "a lasting failure named more than once" >&2; fail=1; }
[ "$(grep -c '^rename [0-9]* s7.prm.tmp' trace.txt)" -ge 4 ] || { echo "the save was not made again until it lasted" >&2; fail=1; }
[ "$(od -An -j24 -N2 -tu2 s7.prm | tr -d ' ')" = 8 ] || { echo "s7.prm lacks the store" >&2; fail=1; }
[ $fail -eq 0 ] && echo "bus: a failed save withholds its reply; an unflushed one every reply until a save lasts"
exit $fail
