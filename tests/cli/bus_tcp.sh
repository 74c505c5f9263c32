#!/bin/bash
# The bus over TCP on the loopback, with participants of two builds of the
# tool: PRH runs the bus (with node 7 inside it), node 3 as a process of its
# own and the sender; OTHER dumps and replays. OTHER may be the same tool or
# another system's (prh.exe under wine beside the Linux prh, or the other
# way round). A raw connection sends a line that is no telegram. A stop
# request ends the bus cleanly: node 7's state saved, node 3 told by the
# closed connection. Every wait is for a condition, bounded. The first bus
# reads its token from a file every client is given; the second writes its
# own to the per-user file, which a client of the same build finds there
# (another build, another system's folder: it gets PRH_BUS_TOKEN).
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
cleanup_more() {
  pkill -9 -f -- "bus-tcp[2]*-$$.log" 2>/dev/null
  pkill -f -- "^sleep 59\.$$\$" 2>/dev/null
}
cd "$work" || exit 1
od -An -N32 -tx1 /dev/urandom | tr -d ' \n' >bus.token
chmod 600 bus.token
tok=(--token-file bus.token)

"$PRH" bus --tcp 0 --node 7,state=n7.prm --log "$token" "${tok[@]}" 2>bus.err &
bus=$!
pids+=("$bus")
listening() { grep -qs 'listening on tcp:' bus.err || ! kill -0 $bus 2>/dev/null; }
wait_for listening && grep -qs 'listening on tcp:' bus.err || { cat bus.err >&2; fail "the bus never listened"; exit 1; }
port=$(sed -n 's/.*listening on tcp:127\.0\.0\.1:\([0-9]*\).*/\1/p' bus.err)
[ -n "$port" ] || { fail "no loopback port in: $(cat bus.err)"; exit 1; }
addr="127.0.0.1:$port"

"$PRH" node --bus "tcp:$addr" "${tok[@]}" --node 3 --state n3.prm 2>node3.err &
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
timeout 60 "$OTHER" dump "$addr" "${tok[@]}" --count "$lines" >dump.txt &
dump=$!
wait_for grep -qs '^# 2 joined' "$token" || fail "the dump never joined"
timeout 60 "$PRH" send "$addr" "${tok[@]}" req.txt || fail "send failed"
wait $dump || fail "dump failed with $(wc -l <dump.txt) of $lines lines"
tr -d '\r' <dump.txt | sed 's/^([0-9.]*) //' | sort >got.txt
cmp -s got.txt expected.txt || { diff expected.txt got.txt >&2; fail "the traffic differs from the nodes' replies"; }
grep -qE '^\([0-9]+\.[0-9]{6}\) 00 80 02 93 0A 00' dump.txt || fail "the first request is not first, stamped"

# The recording replayed: each reply comes as recorded.
timeout 60 "$OTHER" replay "$addr" dump.txt --wait-reply 2000 "${tok[@]}" 2>replay.err ||
  { cat replay.err >&2; fail "replay of the recording failed"; }

# A line that is no telegram goes back to its sender alone.
exec 5<>"/dev/tcp/127.0.0.1/$port"
printf '@token %s\nzz 00\n' "$(cat bus.token)" >&5
IFS= read -r -t 20 answer <&5
exec 5>&-
case "$answer" in
  '# refused: line 1,'*) ;;
  *) fail "a bad line was answered with '$answer'" ;;
esac

# A stop request (SIGINT; under wine a Ctrl-C) to the tool's process that
# runs ARGUMENTS: the program itself, not timeout or wine's launcher (a
# second request would end it at once).
stop_request() { kill -INT $(pgrep -f -- "^[^ ]*prh(\.exe)? $1") 2>/dev/null; }
# Waits up to 15 s for a process to end; false if it is still there.
ended() { timeout 15 tail --pid="$1" -f /dev/null && ! kill -0 "$1" 2>/dev/null; }

# A stop request ends the bus cleanly.
stop_request "bus --tcp 0 --node 7,state=n7.prm --log $token --token-file bus.token"
ended "$bus"
wait "$bus"
rc=$?
[ $rc -eq 0 ] || fail "the bus exited $rc after SIGINT"
tail -n 1 "$token" | grep -qx '# bus stopped' || fail "the bus did not stop cleanly: $(tail -n 2 "$token")"
[ "$(od -An -j8 -N2 -tu2 n7.prm | tr -d ' ')" = 42 ] || fail "node 7's state file lacks the store"
ended "$node3"
wait "$node3"
rc=$?
[ $rc -eq 0 ] || { cat node3.err >&2; fail "node 3 exited $rc when the bus stopped"; }
[ "$(od -An -j8 -N2 -tu2 n3.prm | tr -d ' ')" = 43 ] || fail "node 3's state file lacks the store"

# Clients on a bus of their own (what a flood would do to node 3 is not
# the point here).
token2="bus-tcp2-$$.log"
if [ "$PRH" = "$OTHER" ]; then
  tok2=()
else
  tok2=(--token-file bus.token)
  export PRH_BUS_TOKEN
  PRH_BUS_TOKEN=$(cat bus.token)
fi
"$PRH" bus --tcp 0 --log "$token2" "${tok2[@]}" 2>bus2.err &
bus2=$!
pids+=("$bus2")
wait_for grep -qs 'listening on tcp:' bus2.err || fail "the second bus never listened"
addr="127.0.0.1:$(sed -n 's/.*listening on tcp:127\.0\.0\.1:\([0-9]*\).*/\1/p' bus2.err)"

# A stop request ends a replay at once: in the middle of an endless loop,
# with nothing reported about the reply it was waiting for, only the
# summary line.
cp req.txt "loop-$$.txt"
timeout 60 "$OTHER" replay "$addr" "loop-$$.txt" --loop 0 --wait-reply 500 2>loop.err &
loop=$!
pids+=("$loop")
wait_for grep -qs '^# 1 joined' "$token2" || fail "the endless replay never joined"
sleep 0.5
stop_request "replay $addr loop-$$.txt"
ended $loop || fail "an endless replay outlived a stop request"
wait $loop
rc=$?
[ $rc -eq 0 ] && [ "$(wc -l <loop.err)" -eq 1 ] &&
  grep -qE '^prh replay: [0-9]+ requests, 0 replies as recorded, 0 missing, 0 late, 0 unexpected, [0-9]+ loops$' loop.err ||
  fail "a stopped replay exited $rc: $(head -n 2 loop.err)"

# A stop request ends a dump that cannot write (its reader takes nothing).
# (Its reader keeps no output of the test open, and goes at the end.)
timeout 60 "$OTHER" dump "$addr" --count 99$$ > >(exec sleep "59.$$" >/dev/null 2>&1) &
stuck=$!
pids+=("$stuck")
wait_for grep -qs '^# 2 joined' "$token2" || fail "the stuck dump never joined"
awk 'BEGIN { for (i = 0; i < 20000; i++) printf "00 00 02 93 %02X 00\n", i % 256 }' >flood.txt
timeout 60 "$PRH" send "$addr" flood.txt || fail "the flood was not sent"
stop_request "dump $addr --count 99$$"
ended $stuck || { for p in $(pgrep -f -- "dump $addr"); do ps -o pid,ppid,stat,wchan:25,args -p $p; grep -E "SigBlk|SigCgt|SigPnd" /proc/$p/status; done >&2; fail "a dump blocked on its output outlived a stop request"; }

stop_request "bus --tcp 0 --log $token2${tok2[*]:+ ${tok2[*]}}"
ended $bus2 || fail "the second bus outlived a stop request"

[ $failures -eq 0 ] || exit 1
echo "bus over TCP: all checks passed"
