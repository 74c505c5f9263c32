#!/bin/bash
# The bus's clients beyond sending: prh request (a request and the replies
# of every node it names), prh replay's summary line and its late replies
# measured, prh dump --tables naming each node's numbers, and the JSON
# timestamps as numbers. Every wait is for a condition, bounded; sockets
# live in this test's own folder.
# Usage: bus_clients.sh TOOL DESCRIPTION
set -u
PRH=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
DESCRIPTION=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
. "$(dirname "$0")/bus_lib.sh"
work=$(mktemp -d)
cd "$work" || exit 1

start_bus() {
  local name=$1
  shift
  "$PRH" bus "$@" --log "$name.log" 2>"$name.err" &
  bus_pid=$!
  pids+=("$bus_pid")
  wait_for grep -qs 'listening on' "$name.err" || { cat "$name.err" >&2; fail "$name: never listened"; }
}
stop_bus() {
  kill -TERM "$1" 2>/dev/null
  wait "$1"
}
# Whether a JSON line has a numeric timestamp equal to its text beside it.
json_times() {
  python3 -c '
import json, sys
for line in sys.stdin:
    d = json.loads(line)
    t, text = d["timestamp"], d["timestampText"]
    if not isinstance(t, (int, float)) or isinstance(t, bool) or abs(t - float(text)) > 1e-6:
        sys.exit(f"timestamp {t!r} beside {text!r}")
'
}

# --- prh request: each case a name, the exit status,
# the replies' senders in the order printed, what stderr must hold, the
# request and further options.
# Nodes 5 and 7 answer; node 6 is nobody.
start_bus req --socket bus.sock --node 5 --node 7
reply7='00 08 11 17 0A 00 00 00 00 00 0B 45 6E 67 6C 69 73 68 20 20 20'
while IFS='|' read -r name want from err telegram args; do
  # shellcheck disable=SC2086
  timeout 10 "$PRH" request bus.sock "$telegram" $args >"$name.out" 2>"$name.err"
  rc=$?
  [ $rc -eq "$want" ] || fail "request $name: exit $rc, not $want ($(cat "$name.err"))"
  got=$(sed -E 's/^[(][0-9]+[.][0-9]{6}[)] //' "$name.out" | cut -d' ' -f4 | tr '\n' ' ')
  [ "$got" = "$from" ] || fail "request $name: replies with CmdNode '$got', not '$from'"
  if [ -n "$err" ]; then
    grep -q -- "$err" "$name.err" || fail "request $name: stderr lacks '$err': $(cat "$name.err")"
  else
    [ ! -s "$name.err" ] || fail "request $name: stderr: $(cat "$name.err")"
  fi
done <<'EOF'
one|0|17 ||00 80 02 93 0A 00
two|0|15 17 ||00 A0 02 93 0A 00
value|0|05 07 ||00 A0 01 83 01|--timeout 3000
absent|1|17 |: no reply from node 6 within 200 ms|00 C0 02 93 0A 00|--timeout 200
absent2|1||: no reply from nodes 4,6 within 200 ms|00 50 02 93 0A 00|--timeout 200
setdflt|0||SetDflt gets no reply; sent without waiting|00 80 01 7B 02
reply|0||PrmRpl gets no reply; sent without waiting|00 08 11 17 0A 00 00 00 00 00 0B 45 6E 67 6C 69 73 68 20 20 20
nobody|0||its DestMask names no node|00 00 02 93 0A 00
short|1||needs 2 payload bytes|00 80 02 93 0A
EOF
# The whole line as dump prints it, the decoded form, JSON with the bus's time.
timeout 10 "$PRH" request bus.sock '00 80 02 93 0A 00' >plain.out
grep -qxE "[(][0-9]+[.][0-9]{6}[)] $reply7" plain.out || fail "request: reply line $(cat plain.out)"
timeout 10 "$PRH" request bus.sock '00 80 02 93 0A 00' --decode >decoded.out
grep -q "$reply7  # PrmRpl from=7 to=3 prm=10 " decoded.out || fail "request --decode: $(cat decoded.out)"
timeout 10 "$PRH" request bus.sock '00 A0 02 93 0A 00' --json >json.out
[ "$(grep -c '"command":"PrmRpl"' json.out)" -eq 2 ] || fail "request --json: $(cat json.out)"
json_times <json.out || fail "request --json: timestamps"
# Requests from a file and stdin, one after the other; each waits for its
# own replies only, and no longer than they take.
printf '00 80 02 93 0A 00\n# a comment\n00 20 02 93 01 00\n' >asks.txt
start=$(date +%s%N)
printf '00 A0 02 93 0C 00\n' | timeout 20 "$PRH" request bus.sock asks.txt - --timeout 5000 >asks.out
rc=$?
took=$((($(date +%s%N) - start) / 1000000))
[ $rc -eq 0 ] || fail "request of a file and stdin exited $rc"
[ "$(cut -d' ' -f5,6 asks.out | tr '\n' ' ')" = "17 0A 15 01 15 0C 17 0C " ] ||
  fail "request of a file and stdin: $(cat asks.out)"
[ $took -lt 4000 ] || fail "request waited ${took} ms for replies that had come"
# A refused line: nothing sent.
printf '00 80 02 93 0B 00\nzz\n' >bad.txt
timeout 10 "$PRH" request bus.sock bad.txt 2>bad.err
[ $? -eq 1 ] && grep -q 'bad.txt:2:1:' bad.err || fail "request of a bad file: $(cat bad.err)"
sleep 0.2
grep -q '93 0B 00' req.log && fail "request sent a file with a refused line"
"$PRH" request bus.sock --timeout x 2>/dev/null
[ $? -eq 2 ] || fail "request --timeout x is no usage error"
stop_bus $bus_pid

# --- prh replay: one summary line, also after a stop request; a late reply
# reported once, with its measured delay; a missing one only at the end.
start_bus rec --socket bus.sock --node 5 --node 7
printf '00 80 02 93 0A 00\n00 20 02 93 0C 00\n00 80 01 7B 02\n' >session.txt
timeout 10 "$PRH" dump bus.sock --count 5 >recorded.txt &
dump=$!
wait_for grep -qs '^# 1 joined' rec.log || fail "the recording dump never joined"
timeout 10 "$PRH" send bus.sock session.txt || fail "send exited $?"
wait $dump || fail "the recording dump exited $?"
stop_bus $bus_pid
# A request to nodes 5 and 7 records a reply of each; with one of them
# left out, the other node's reply is unexpected; recorded without any,
# both are.
english='0A 00 00 00 00 00 0B 45 6E 67 6C 69 73 68 20 20 20'
printf '00 A0 02 93 0A 00\n00 08 11 15 %s\n00 08 11 17 %s\n' "$english" "$english" >both.txt
head -2 both.txt >half.txt
head -1 both.txt >none.txt
summary() { grep '^prh replay: [0-9]* requests' "$1"; }
# NAME|EXIT|SUMMARY|FILE|BUS OPTIONS|REPLAY OPTIONS
while IFS='|' read -r name want line file busargs args; do
  # shellcheck disable=SC2086
  start_bus "$name" --socket bus.sock --node 5 --node 7 $busargs
  # shellcheck disable=SC2086
  timeout 20 "$PRH" replay bus.sock "$file" $args 2>"$name.replay"
  rc=$?
  [ $rc -eq "$want" ] || fail "replay $name: exit $rc, not $want: $(cat "$name.replay")"
  [ "$(summary "$name.replay")" = "prh replay: $line" ] ||
    fail "replay $name: summary '$(summary "$name.replay")', not '$line'"
  [ "$(grep -c '^prh replay:' "$name.replay")" -eq "$(grep -c . "$name.replay")" ] ||
    fail "replay $name: stray output $(cat "$name.replay")"
  stop_bus $bus_pid
done <<'EOF'
pass|0|3 requests, 2 replies as recorded, 0 missing, 0 late, 0 unexpected, 1 loops|recorded.txt||--wait-reply 2000
twice|0|6 requests, 4 replies as recorded, 0 missing, 0 late, 0 unexpected, 2 loops|recorded.txt||--wait-reply 2000 --loop 2
unchecked|0|3 requests, 0 replies as recorded, 0 missing, 0 late, 0 unexpected, 1 loops (replies not checked without --wait-reply)|recorded.txt||
dropped|1|3 requests, 0 replies as recorded, 2 missing, 0 late, 0 unexpected, 1 loops|recorded.txt|--drop 1|--wait-reply 100
late|1|3 requests, 0 replies as recorded, 0 missing, 2 late, 0 unexpected, 1 loops|recorded.txt|--delay 150|--wait-reply 200
both|0|1 requests, 2 replies as recorded, 0 missing, 0 late, 0 unexpected, 1 loops|both.txt||--wait-reply 2000
half|1|1 requests, 1 replies as recorded, 0 missing, 0 late, 1 unexpected, 1 loops|half.txt||--wait-reply 300
none|1|1 requests, 0 replies as recorded, 0 missing, 0 late, 2 unexpected, 1 loops|none.txt||--wait-reply 300
node7gone|1|1 requests, 1 replies as recorded, 1 missing, 0 late, 0 unexpected, 1 loops|both.txt|--for node7 --drop 1|--wait-reply 200
EOF
grep -q 'half.txt:1: unexpected reply: 00 08 11 17 .*; none recorded from node 7$' half.replay ||
  fail "replay of a request recorded with one node's reply: $(cat half.replay)"
[ "$(grep -c 'none.txt:1: unexpected reply: .*; none recorded$' none.replay)" -eq 2 ] ||
  fail "replay of a request recorded without replies: $(cat none.replay)"
grep -q 'both.txt:1: missing reply: none within 200 ms; recorded: 00 08 11 17 .* (line 3)$' node7gone.replay ||
  fail "replay without node 7: $(cat node7gone.replay)"
[ "$(grep -c 'missing reply: none within 100 ms; recorded: ' dropped.replay)" -eq 2 ] ||
  fail "replay with every copy dropped: $(cat dropped.replay)"
grep -c 'late reply' late.replay | grep -qx 2 || fail "late replies not reported once each: $(cat late.replay)"
grep -q 'missing reply' late.replay && fail "a late reply was also reported missing: $(cat late.replay)"
# The delay is what was measured: the request's copy and the reply's are
# each held 150 ms, so the reply comes 300 ms after the request at least.
grep -oE 'came after [0-9]+ ms [(]waited 200 ms[)]$' late.replay | awk '$3 < 290 || $3 > 2000 { exit 1 }' ||
  fail "late replies' delays: $(grep late late.replay)"
# --loop 0 until SIGINT: the summary all the same, with the loops done.
start_bus loop --socket bus.sock --node 5 --node 7
"$PRH" replay bus.sock recorded.txt --loop 0 --wait-reply 1000 2>loop.replay &
replay=$!
pids+=("$replay")
rounds() { [ "$(grep -c '7B 02' loop.log)" -ge 3 ]; }
wait_for rounds || fail "replay --loop 0 never went round three times"
kill -INT $replay
wait $replay
rc=$?
[ $rc -eq 0 ] || fail "replay --loop 0 stopped by SIGINT exited $rc: $(cat loop.replay)"
summary loop.replay | grep -qE '^prh replay: ([0-9]+) requests, ([0-9]+) replies as recorded, 0 missing, 0 late, 0 unexpected, ([3-9]|[1-9][0-9]+) loops$' ||
  fail "replay --loop 0 stopped by SIGINT: '$(cat loop.replay)'"
stop_bus $bus_pid

# --- prh dump --tables N:FILE names node N's numbers: a request by the
# tables of the node it goes to, a reply by its sender's; node 5 has none
# given here. JSON timestamps are numbers beside their text.
start_bus named --socket bus.sock --node 7:"$DESCRIPTION" --node 5
timeout 10 "$PRH" dump bus.sock --tables 7:"$DESCRIPTION" --count 4 >named.dump &
dump=$!
timeout 10 "$PRH" dump bus.sock --tables "7:$DESCRIPTION" --json --count 4 >named.json &
jdump=$!
timeout 10 "$PRH" dump bus.sock --json --count 4 --time delta >delta.json &
ddump=$!
wait_for grep -qs '^# 3 joined' named.log || fail "the named dumps never joined"
timeout 10 "$PRH" send bus.sock '00 80 02 93 01 00' '00 20 02 93 01 00' || fail "send exited $?"
wait $dump && wait $jdump && wait $ddump || fail "the named dumps exited with failure"
while IFS='|' read -r n pattern; do
  sed -n "${n}p" named.dump | grep -qE "$pattern" || fail "dump --tables line $n: $(sed -n "${n}p" named.dump)"
done <<'EOF'
1|  # ReqPrm from=3 to=7 prm=1 .* prmName="N2 en"$
2|  # PrmRpl from=7 to=3 prm=1 .* prmName="N2 en"$
3|  # ReqPrm from=3 to=5 prm=1 sel=0x00[(]short,English[)]$
4|  # PrmRpl from=5 to=3 prm=1 .*"$
EOF
sed -n 4p named.dump | grep -q prmName && fail "dump --tables named node 5's parameter from node 7's tables"
[ "$(grep -c '"prmName":"N2 en"' named.json)" -eq 2 ] || fail "dump --tables --json: $(cat named.json)"
json_times <named.json || fail "dump --json: timestamps"
json_times <delta.json || fail "dump --json --time delta: timestamps"
head -1 delta.json | grep -q '"timestamp":0.000000,"timestampText":"0.000000"' ||
  fail "dump --json --time delta: $(head -1 delta.json)"
"$PRH" dump bus.sock --tables 7 2>tables.err
[ $? -eq 2 ] && grep -q "bad value '7' for --tables" tables.err || fail "dump --tables 7: $(cat tables.err)"
"$PRH" dump bus.sock --tables 9:"$DESCRIPTION" 2>/dev/null
[ $? -eq 2 ] || fail "dump --tables 9:FILE is no usage error"
"$PRH" dump bus.sock --tables 7:missing.json 2>/dev/null
[ $? -eq 2 ] || fail "dump --tables 7:missing.json is no usage error"
stop_bus $bus_pid

[ $failures -eq 0 ] && echo "bus clients: request, replay's summary, dump --tables: all passed"
exit $((failures > 0))
