#!/bin/bash
# The bus over TCP on the loopback, with participants of two builds of the
# tool: PRH runs the bus (with node 7 inside it), node 3 as a process of its
# own and the sender; OTHER dumps and replays. OTHER may be the same tool or
# another system's (prh.exe under wine beside the Linux prh, or the other
# way round). A raw connection sends a line that is no telegram. A stop
# request ends the bus cleanly: node 7's state saved, node 3 told by the
# closed connection. Every wait is for a condition, bounded.
# Usage: bus_tcp.sh PRH OTHER
set -u
PRH=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
OTHER=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
. "$(dirname "$0")/bus_lib.sh"
wait_tries=600  # a first start under wine is slow
work=$(mktemp -d)
# The bus's processes are found by a name no other test uses: under wine the
# program runs in a process of its own beside its launcher.
token="bus-tcp-$$.log"
cleanup_more() { pkill -9 -f -- "$token" 2>/dev/null; }
cd "$work" || exit 1

"$PRH" bus --tcp 0 --node 7,state=n7.prm --log "$token" 2>bus.err &
bus=$!
pids+=("$bus")
listening() { grep -qs 'listening on tcp:' bus.err || ! kill -0 $bus 2>/dev/null; }
wait_for listening && grep -qs 'listening on tcp:' bus.err || { cat bus.err >&2; fail "the bus never listened"; exit 1; }
port=$(sed -n 's/.*listening on tcp:127\.0\.0\.1:\([0-9]*\).*/\1/p' bus.err)
[ -n "$port" ] || { fail "no loopback port in: $(cat bus.err)"; exit 1; }
addr="127.0.0.1:$port"

"$PRH" node --bus "tcp:$addr" --node 3 --state n3.prm 2>node3.err &
node3=$!
pids+=("$node3")
wait_for grep -qs '^# 1 joined' "$token" || fail "node 3 never joined"

# Requests for node 7 (inside the bus) and node 3 (a process), a store for
# each; what the bus must carry is every request and each node's replies.
printf '%s\n' '00 80 02 93 0A 00' '00 08 02 93 0A 00' '00 80 03 55 04 00 2A' \
  '00 08 03 55 04 00 2B' '00 08 02 92 0C 80' >req.txt
{
  cat req.txt
  "$OTHER" node --node 7 req.txt
  "$OTHER" node --node 3 req.txt
} | tr -d '\r' | sort >expected.txt
lines=$(wc -l <expected.txt)
[ "$lines" -gt 5 ] || fail "the nodes gave no replies to compare"
timeout 60 "$OTHER" dump "$addr" --count "$lines" >dump.txt &
dump=$!
wait_for grep -qs '^# 2 joined' "$token" || fail "the dump never joined"
timeout 60 "$PRH" send "$addr" req.txt || fail "send failed"
wait $dump || fail "dump failed with $(wc -l <dump.txt) of $lines lines"
tr -d '\r' <dump.txt | sed 's/^([0-9.]*) //' | sort >got.txt
cmp -s got.txt expected.txt || { diff expected.txt got.txt >&2; fail "the traffic differs from the nodes' replies"; }
grep -qE '^\([0-9]+\.[0-9]{6}\) 00 80 02 93 0A 00' dump.txt || fail "the first request is not first, stamped"

# The recording replayed: each reply comes as recorded.
timeout 60 "$OTHER" replay "$addr" dump.txt --wait-reply 2000 2>replay.err ||
  { cat replay.err >&2; fail "replay of the recording failed"; }

# A line that is no telegram goes back to its sender alone.
exec 5<>"/dev/tcp/127.0.0.1/$port"
printf 'zz 00\n' >&5
IFS= read -r -t 20 answer <&5
exec 5>&-
case "$answer" in
  '# refused:'*) ;;
  *) fail "a bad line was answered with '$answer'" ;;
esac

# A stop request (SIGINT; under wine a Ctrl-C) ends the bus cleanly.
kill -INT $(pgrep -f -- "bus --tcp 0 --node 7,state=n7.prm --log $token") 2>/dev/null
timeout 30 tail --pid="$bus" -f /dev/null
wait "$bus"
rc=$?
[ $rc -eq 0 ] || fail "the bus exited $rc after SIGINT"
tail -n 1 "$token" | grep -qx '# bus stopped' || fail "the bus did not stop cleanly: $(tail -n 2 "$token")"
[ "$(od -An -j8 -N2 -tu2 n7.prm | tr -d ' ')" = 42 ] || fail "node 7's state file lacks the store"
timeout 30 tail --pid="$node3" -f /dev/null
wait "$node3"
rc=$?
[ $rc -eq 0 ] || fail "node 3 exited $rc when the bus stopped"
[ "$(od -An -j8 -N2 -tu2 n3.prm | tr -d ' ')" = 43 ] || fail "node 3's state file lacks the store"

[ $failures -eq 0 ] || exit 1
echo "bus over TCP: all checks passed"
