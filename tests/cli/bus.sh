#!/bin/bash
# The bus end to end: emulated nodes and clients exchanging the session,
# replay with recorded replies, faults from a seed, a stalled reader, a
# participant killed mid-line, stale and busy socket files, a clean stop,
# nodes that outlive any number of connections, a half-closed client that
# still gets what it is owed, drops summed up in the log, a cap on
# connections. Every wait is for a condition, bounded; sockets live in this
# test's own folder.
# Usage: bus.sh TOOL SESSION DESCRIPTION
set -u
PRH=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
SESSION=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
DESCRIPTION=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")
. "$(dirname "$0")/bus_lib.sh"
work=$(mktemp -d)
cd "$work" || exit 1

# Starts a bus in the background: start_bus NAME ARGS...; its pid in
# $bus_pid, its stderr in NAME.err.
start_bus() {
  local name=$1
  shift
  "$PRH" bus "$@" 2>"$name.err" &
  bus_pid=$!
  pids+=("$bus_pid")
  wait_for grep -qs 'listening on' "$name.err" || { cat "$name.err" >&2; fail "$name: never listened"; }
}

stop_bus() {
  kill -TERM "$1" 2>/dev/null
  wait "$1"
}

# The session's telegrams, without directives (the bus takes telegrams).
grep -v '^@' "$SESSION" >session.txt
requests=$(grep -cE '^[0-9A-Fa-f]' session.txt)

# --- Three emulated nodes and two clients exchanging the session.
# What the bus should carry: each request, then the replies of nodes 5, 6
# and 7 in that order, as three separate nodes give them.
grep -E '^[0-9A-Fa-f]' session.txt | sed 's/ *#.*//' >req.txt
for n in 5 6 7; do "$PRH" node --all --promiscuous --node $n session.txt >all$n.txt; done
# --all gives one line per telegram; node N's line counts where the request
# names node N.
while IFS= read -r r <&3 && IFS= read -r a5 <&4 && IFS= read -r a6 <&5 && IFS= read -r a7 <&6; do
  echo "$r"
  mask=$((0x$(echo "$r" | cut -d' ' -f2)))
  [ $((mask & 0x20)) -ne 0 ] && [ "${a5#\#}" = "$a5" ] && echo "$a5"
  [ $((mask & 0x40)) -ne 0 ] && [ "${a6#\#}" = "$a6" ] && echo "$a6"
  [ $((mask & 0x80)) -ne 0 ] && [ "${a7#\#}" = "$a7" ] && echo "$a7"
done 3<req.txt 4<all5.txt 5<all6.txt 6<all7.txt >expected.txt
start_bus three --socket bus.sock --node 5 --node 6 --node 7 --log three.log
three=$bus_pid
timeout 20 "$PRH" dump bus.sock --count "$(wc -l <expected.txt)" >dump.txt &
dump=$!
wait_for grep -qs '^# 1 joined' three.log || fail "the dump never joined"
timeout 20 "$PRH" send bus.sock session.txt || fail "send exited $?"
wait $dump || fail "dump exited $? (got $(wc -l <dump.txt) of $(wc -l <expected.txt) lines)"
sed 's/^([0-9.]*) //' dump.txt >got.txt
cmp -s got.txt expected.txt || { diff expected.txt got.txt | head -20 >&2; fail "the bus's traffic differs from three nodes' replies"; }
grep -qE '^\([0-9]+\.[0-9]{6}\) ' dump.txt || fail "delivered lines carry no bus timestamp"
# Every delivered line was taken once by the bus and logged with its sender.
[ "$(grep -c '# from ' three.log)" -eq "$(wc -l <expected.txt)" ] || fail "log count differs"

# --- A recorded transcript replayed on a fresh bus: every reply as recorded.
# The dump above is the recording (requests and their replies).
stop_bus $three || fail "bus exit $? after SIGTERM"
[ ! -e bus.sock ] || fail "the socket file outlived the bus"
start_bus fresh --socket bus.sock --node 5 --node 6 --node 7
fresh=$bus_pid
timeout 30 "$PRH" replay bus.sock dump.txt --wait-reply 2000 2>replay.err
rc=$?
[ $rc -eq 0 ] || { cat replay.err >&2; fail "replay of the recording exited $rc"; }
stop_bus $fresh
# The same with every copy dropped: each recorded reply is reported missing.
start_bus dropping --socket bus.sock --node 5 --node 6 --node 7 --drop 1
dropping=$bus_pid
timeout 30 "$PRH" replay bus.sock dump.txt --wait-reply 100 2>replay.err
rc=$?
[ $rc -eq 1 ] || fail "replay with every copy dropped exited $rc, not 1"
replies=$(($(wc -l <expected.txt) - requests))
missing=$(grep -c 'missing reply' replay.err)
[ "$missing" -eq "$replies" ] || fail "$missing replies reported missing, not $replies"
grep -qE '^prh replay: dump.txt:[0-9]+: missing reply: none within 100 ms; recorded: 00 08 11 17' replay.err ||
  fail "a missing reply is not reported with its line and the recorded reply"
stop_bus $dropping

# A reply that differs from the recording is reported with both.
start_bus other --socket bus.sock --node 7
other=$bus_pid
printf '00 80 02 93 0A 00\n00 08 11 17 0A 00 00 00 00 00 0B 45 6E 67 6C 69 73 68 20 20 21\n' >wrong.txt
timeout 10 "$PRH" replay bus.sock wrong.txt --wait-reply 2000 2>wrong.err
[ $? -eq 1 ] && grep -qs 'wrong.txt:1: unexpected reply: 00 08 11 17 0A .* 20 20 20; recorded: .* 20 20 21 (line 2)' wrong.err ||
  { cat wrong.err >&2; fail "a differing reply is not reported"; }
# Replies to a request recorded without one are unexpected.
printf '00 80 02 93 0A 00\n' >noreply.txt
timeout 10 "$PRH" replay bus.sock noreply.txt --wait-reply 300 2>noreply.err
[ $? -eq 1 ] && grep -qs 'noreply.txt:1: unexpected reply: .*; none recorded' noreply.err ||
  { cat noreply.err >&2; fail "an unrecorded reply is not reported"; }
stop_bus $other

# --- The same seed and the same input give the same log; another seed not.
faults=(--drop 0.2 --duplicate 0.2 --corrupt 0.2 --reorder 0.2)
for run in a b c; do
  seed=7
  [ $run = c ] && seed=8
  start_bus seed$run --socket bus.sock --node 5 --node 6 --node 7 "${faults[@]}" --seed $seed \
    --log seed$run.log
  timeout 10 "$PRH" send bus.sock --name s session.txt || fail "send exited $?"
  # The last copy held back goes out at most 100 ms later.
  wait_for grep -qs '^# s (1) left' seed$run.log
  sleep 0.3
  stop_bus $bus_pid
  sed 's/^([0-9.]*) //' seed$run.log >seed$run.txt
done
cmp -s seeda.txt seedb.txt || { diff seeda.txt seedb.txt | head >&2; fail "seed 7 twice gave two logs"; }
cmp -s seeda.txt seedc.txt && fail "seeds 7 and 8 gave the same log"
for kind in dropped duplicated corrupted 'held back'; do
  grep -qs "^# fault: $kind copy of s (1)'s #" seeda.txt || fail "no '$kind' fault in the log"
done

# --- A stalled participant (never reads) stops nobody; its drops are counted
# and reported to it once it reads again.
start_bus stall --socket bus.sock --queue 4000 --log stall.log
stall=$bus_pid
python3 - bus.sock go <<'EOF' >stalled.txt &
import os, socket, sys, time
s = socket.socket(socket.AF_UNIX)
s.connect(sys.argv[1])
while not os.path.exists(sys.argv[2]):
    time.sleep(0.05)
s.settimeout(5)
data = b""
try:
    while b"# bus:" not in data:
        chunk = s.recv(65536)
        if not chunk:
            break
        data += chunk
except socket.timeout:
    pass
sys.stdout.write(data.decode())
EOF
stalled=$!
pids+=("$stalled")
wait_for grep -qs '^# 1 joined' stall.log || fail "the stalled participant never joined"
count=40000
awk -v n=$count 'BEGIN { for (i = 0; i < n; i++) printf "00 00 02 93 %02X %02X\n", i % 256, int(i / 256) % 256 }' >flood.txt
"$PRH" dump bus.sock >flood.dump &
dump=$!
pids+=("$dump")
wait_for grep -qs '^# 2 joined' stall.log || fail "the dump never joined"
timeout 30 "$PRH" send bus.sock flood.txt || fail "flood send exited $?"
# The reader keeps pace on an idle machine; on a loaded one its own queue may
# overflow too. Either way each telegram reaches it or is counted as dropped
# for it, and it gets far more than a reader that never reads could hold.
# The log sums the drops up, a line a second at most.
drops_for() { awk -v who="$1" '$2 == "dropped" && $6 == who { n += $3 } END { print n + 0 }' stall.log; }
dump_drops() { drops_for 2; }
dump_lines() { grep -c '^(' flood.dump; }
accounted() { [ $(($(dump_lines) + $(dump_drops))) -ge $count ]; }
wait_tries=600
wait_for accounted || fail "the reader beside a stalled one got $(dump_lines) of $count with $(dump_drops) dropped"
wait_tries=200
[ "$(dump_lines)" -gt $((count / 2)) ] || fail "the reader beside a stalled one got only $(dump_lines) of $count"
kill $dump
sleep 1.1  # the flood is over: its last second of drops is summed up by now
dropped=$(drops_for 1)
[ "$dropped" -gt 0 ] || fail "no drops counted for the stalled participant"
touch go
wait $stalled
grep -qs "^# bus: [0-9]* deliveries to you dropped, your queue was full ($dropped in all)" stalled.txt ||
  { tail -3 stalled.txt >&2; fail "the stalled participant was not told of its $dropped drops"; }
stop_bus $stall

# --- A participant killed with -9 mid-line affects nobody else; its half
# line reaches no one. Over TCP, on a port the bus picks.
start_bus tcp --tcp 0 --node 7 --log tcp.log
tcp=$bus_pid
port=$(sed -n 's/.*listening on tcp:127.0.0.1:\([0-9]*\).*/\1/p' tcp.err)
timeout 10 "$PRH" dump "127.0.0.1:$port" --count 2 >killed.dump &
dump=$!
wait_for grep -qs '^# 1 joined' tcp.log
token=$(cat "$(sed -n 's/.*listening on tcp:.*(token in \(.*\))$/\1/p' tcp.err)")
(
  exec 5<>"/dev/tcp/127.0.0.1/$port"
  printf '@token %s\n00 80 02 93 0A' "$token" >&5
  exec sleep 30
) &
half=$!
pids+=("$half")
wait_for grep -qs '^# 2 joined' tcp.log
sleep 0.2
kill -9 $half
wait_for grep -qs '^# 2 ended mid-line; 14 bytes not taken' tcp.log || fail "the half line was not noted"
timeout 10 "$PRH" send "tcp:127.0.0.1:$port" '00 80 02 93 0C 00' || fail "send after the kill exited $?"
wait $dump || fail "dump after the kill exited $?"
[ "$(sed 's/^([0-9.]*) //' killed.dump | head -1)" = "00 80 02 93 0C 00" ] ||
  fail "the first telegram after the kill is not the next one sent: $(head -1 killed.dump)"
stop_bus $tcp

# --- Stale and busy socket files; a file that is no socket is left alone.
start_bus first --socket live.sock
first=$bus_pid
"$PRH" bus --socket live.sock 2>second.err
rc=$?
[ $rc -eq 2 ] && grep -qs 'in use: another bus listens on it' second.err || fail "a second bus on a live socket: $rc"
timeout 5 "$PRH" send live.sock '00 80 02 93 0A 00' || fail "the first bus stopped taking telegrams"
kill -9 $first
wait $first 2>/dev/null
[ -S live.sock ] || fail "no stale socket left to test with"
start_bus stale --socket live.sock
grep -qs 'replaced a stale socket' stale.err || fail "a stale socket was not replaced"
stop_bus $bus_pid
echo keep >plain.sock
"$PRH" bus --socket plain.sock 2>plain.err
[ $? -eq 2 ] && [ "$(cat plain.sock)" = keep ] || fail "a plain file at the socket path was touched"

# --- SIGINT stops the bus cleanly: the node's state is saved, the socket
# removed; prh node --bus joins as a process of its own.
start_bus state --socket bus.sock --node 7,state=n7.prm --log state.log
state=$bus_pid
"$PRH" node --bus bus.sock --node 3 --state n3.prm 2>node3.err &
node3=$!
pids+=("$node3")
wait_for grep -qs '^# 1 joined' state.log || fail "prh node --bus never joined"
timeout 5 "$PRH" dump bus.sock --count 4 >state.dump &
dump=$!
wait_for grep -qs '^# 2 joined' state.log || fail "the state dump never joined"
timeout 5 "$PRH" send bus.sock '00 80 03 55 04 00 2A' '00 08 03 55 04 00 2B' || fail "send exited $?"
wait $dump || fail "no replies from the emulated node and the node process"
kill -INT $state
wait $state || fail "bus exit $? after SIGINT"
[ ! -e bus.sock ] || fail "SIGINT left the socket file"
[ "$(od -An -j8 -N2 -tu2 n7.prm | tr -d ' ')" = 42 ] || fail "node 7's state file lacks the store"
wait $node3 || fail "prh node --bus exited $? when the bus stopped"
[ "$(od -An -j8 -N2 -tu2 n3.prm | tr -d ' ')" = 43 ] || fail "node 3's state file lacks the store"

# --- Replay --timing keeps the file's gaps, --loop repeats the file, --delay
# holds copies back; dump filters, prints JSON and zero-based times; the
# bus's capture holds every telegram taken. Gaps are checked from below
# only, on the bus's own timestamps.
pcap=(--pcap bus.pcap)
start_bus timing --socket bus.sock --node 7 "${pcap[@]}" --log timing.log
timing=$bus_pid
printf '(100.000000) 00 00 02 93 01 00\n(100.400000) 00 00 02 93 02 00\n' >gaps.txt
timeout 10 "$PRH" dump bus.sock --count 4 --time zero >gaps.dump &
dump=$!
timeout 10 "$PRH" dump bus.sock --count 2 --json --prm 10 --from 7 --command PrmRpl >json.dump &
jdump=$!
wait_for grep -qs '^# 2 joined' timing.log || fail "the timing dumps never joined"
timeout 10 "$PRH" replay bus.sock gaps.txt --timing --loop 2 || fail "replay --timing exited $?"
wait $dump || fail "dump of the timed replay exited $?"
awk -F'[()]' 'NR == 2 && $2 < 0.39 { exit 1 } NR == 4 && $2 < 0.79 { exit 1 }' gaps.dump ||
  fail "replay --timing did not keep the 0.4 s gaps: $(tr '\n' ' ' <gaps.dump)"
[ "$(sed 's/^([0-9.]*) //' gaps.dump | sort | uniq -c | awk '{print $1}' | tr -d '\n')" = 22 ] ||
  fail "replay --loop 2 did not send the file twice"
[ "$(head -1 gaps.dump | cut -c1-11)" = "(0.000000) " ] || fail "--time zero does not start at 0"
timeout 5 "$PRH" send bus.sock '00 80 02 93 0C 00' '00 80 02 93 0A 00' '00 80 02 93 0A 81'
wait $jdump || fail "dump --json --prm 10 --from 7 exited $?"
grep -c '"command":"PrmRpl".*"prm":10' json.dump | grep -qx 2 || fail "dump filters: $(cat json.dump)"
stop_bus $timing
# A 24-byte header; each of the 2 x 2 + 3 requests and 3 replies a 16-byte
# record header and its bytes (6 each request, the replies 21, 21 and 35).
[ ${#pcap[@]} -eq 0 ] || [ "$(wc -c <bus.pcap)" -eq $((24 + 10 * 16 + 7 * 6 + 21 + 21 + 35)) ] || fail "bus.pcap has $(wc -c <bus.pcap) bytes"
start_bus delay --socket bus.sock --delay 300 --log delay.log
delay=$bus_pid
timeout 10 "$PRH" dump bus.sock --count 1 >delay.dump &
dump=$!
wait_for grep -qs '^# 1 joined' delay.log || fail "the delay dump never joined"
before=$(date +%s.%N)
timeout 5 "$PRH" send bus.sock '00 00 02 93 01 00'
wait $dump
awk -v b="$before" -F'[()]' '{ exit !($2 - b >= 0.29) }' delay.dump || fail "--delay 300 delivered early"
stop_bus $delay

# --- Faults for one participant only: --for 2 --drop 1 takes every copy
# for the second connection and none for the first.
start_bus per --socket bus.sock --for 2 --drop 1 --log per.log
per=$bus_pid
timeout 10 "$PRH" dump bus.sock --count 1 >per1.dump &
dump=$!
wait_for grep -qs '^# 1 joined' per.log
"$PRH" dump bus.sock --name d2 >per2.dump &
dump2=$!
pids+=("$dump2")
wait_for grep -qs '^# 2 joined' per.log
timeout 5 "$PRH" send bus.sock --name s '00 00 02 93 01 00'
wait $dump || fail "the first connection did not get its copy"
wait_for grep -qs "^# fault: dropped copy of s (3)'s #1 to d2 (2)$" per.log || fail "the drop for 2 is not logged"
[ "$(grep -c '^# fault' per.log)" -eq 1 ] || fail "faults for other participants than 2"
kill $dump2
stop_bus $per
[ ! -s per2.dump ] || fail "connection 2 got a copy: $(cat per2.dump)"

# --- A copy keeps its length: a corrupted PayloadLen changes a byte of the
# copy, not how many bytes its line has, and prh dump decodes the bytes it
# got, not the record's zeros behind them. Seeds 45 and 53 flip bit 0 and bit
# 1 of byte 2 of the first copy to the first connection: PayloadLen 2 becomes
# 3 (one payload byte short) and 0 (two bytes more than it announces).
while IFS='|' read -r seed bit line text; do
  start_bus len$seed --socket bus.sock --corrupt 1 --seed $seed --log len$seed.log
  timeout 10 "$PRH" dump bus.sock --name d --decode --count 1 >len$seed.dump &
  dump=$!
  wait_for grep -qs '^# 1 joined' len$seed.log || fail "the length dump never joined"
  timeout 5 "$PRH" send bus.sock --name s '00 80 02 93 0A 00'
  wait $dump || fail "dump of the corrupted copy exited $?"
  stop_bus $bus_pid
  grep -qs "^# fault: corrupted copy of s (2)'s #1 to d (1): bit $bit of byte 2$" len$seed.log ||
    fail "seed $seed did not flip bit $bit of PayloadLen: $(grep fault len$seed.log)"
  got=$(sed 's/^([0-9.]*) //' len$seed.dump)
  [ "${got%%  #*}" = "$line" ] || fail "seed $seed: the copy's line is '${got%%  #*}', not '$line'"
  case $got in *"$text"*) ;; *) fail "seed $seed: dump decoded '$got', wanted '$text'" ;; esac
done <<'EOF2'
45|0|00 80 03 93 0A 00|truncated: PayloadLen is 3, the line has 2 payload bytes
53|1|00 80 00 93 0A 00|PayloadLen is 0 and the line has 2
EOF2

# --- Out of descriptors: connections beyond them wait in the backlog while
# the bus neither spins nor stops; once descriptors free up they are served.
(ulimit -n 12 && exec "$PRH" bus --socket fd.sock --log fd.log 2>fd.err) &
fdbus=$!
pids+=("$fdbus")
wait_for grep -qs 'listening on' fd.err || fail "the descriptor-limited bus never listened"
PRH=$PRH python3 - fd.sock "$fdbus" <<'EOF2' || fail "out of descriptors"
import os, socket, subprocess, sys, time
path, pid = sys.argv[1], sys.argv[2]
def cpu():
    f = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return int(f[11]) + int(f[12])  # utime + stime, in clock ticks
held = []
for _ in range(20):
    s = socket.socket(socket.AF_UNIX)
    s.connect(path)
    held.append(s)
time.sleep(0.3)
before = cpu()
time.sleep(1.0)
spent = cpu() - before
hz = os.sysconf("SC_CLK_TCK")
# A spinning loop takes the whole second; a waiting one next to nothing.
if spent > hz // 4:
    sys.exit(f"the bus spun: {spent} ticks in 1 s")
for s in held:
    s.close()
out = subprocess.run([os.environ.get("PRH", "prh"), "send", path, "00 00 02 93 01 00"], timeout=10)
sys.exit(out.returncode)
EOF2
grep -qs 'prh bus: accept: Too many open files' fd.err || fail "the lack of descriptors is not reported"
stop_bus $fdbus
grep -qs '# from ' fd.log || fail "the send after the descriptors freed up was not taken"

# --- Usage errors.
"$PRH" bus --socket x.sock --node 3 --node 3 2>/dev/null
[ $? -eq 2 ] || fail "a node given twice was taken"
"$PRH" bus --socket x.sock --node 3:missing.json 2>tables.err
[ $? -eq 2 ] && grep -qs 'missing.json' tables.err || fail "--node N:TABLES with no file: $(cat tables.err)"
"$PRH" bus --socket x.sock --node 3: 2>tables.err
[ $? -eq 2 ] || fail "--node 3: was taken"

# --- A node of another description on the bus (N:TABLES) answers as
# prh node --tables does, beside a node on the built-in tables.
printf '00 08 02 92 00 00\n00 08 02 92 0C 80\n00 80 02 92 0C 80\n00 08 02 9A 05 00\n' >tables_req.txt
{
  "$PRH" node --tables "$DESCRIPTION" --node 3 tables_req.txt
  "$PRH" node --node 7 tables_req.txt
} | sort >tables_expected.txt
start_bus tables --socket tables.sock --node "3:$DESCRIPTION" --node 7 --log tables.log
tbus=$bus_pid
timeout 20 "$PRH" dump tables.sock --count $(($(wc -l <tables_req.txt) + $(wc -l <tables_expected.txt))) >tables_dump.txt &
tdump=$!
wait_for grep -qs '^# 1 joined' tables.log || fail "the tables dump never joined"
timeout 20 "$PRH" send tables.sock tables_req.txt || fail "send to the tables bus exited $?"
wait $tdump || fail "tables dump exited $?"
sed 's/^([0-9.]*) //' tables_dump.txt | grep -v -x -F -f tables_req.txt | sort >tables_got.txt
cmp -s tables_got.txt tables_expected.txt || { diff tables_expected.txt tables_got.txt >&2; fail "a node of another description answers otherwise on the bus"; }
[ -s tables_expected.txt ] || fail "the description's node gave no reply to compare"
stop_bus $tbus
"$PRH" dump bus.sock --command ReqPrn 2>command.err
[ $? -eq 2 ] && grep -qs "did you mean 'ReqPrm'" command.err || fail "dump --command: $(cat command.err)"
"$PRH" send bus.sock 'zz' 2>/dev/null
[ $? -eq 2 ] || fail "send of a missing file"
printf '00 80 02 93\n' >short.txt
"$PRH" send nowhere.sock short.txt 2>short.err
[ $? -eq 1 ] && grep -qs 'short.txt:1' short.err || fail "a short telegram was not refused before connecting"

# --- Connections never touch an emulated node: after 1100 connections come
# and go, node 7 still answers and still holds its state file's lock.
start_bus many --socket many.sock --node 7,state=many7.prm --max-connections 2000 --log many.log
many=$bus_pid
python3 - many.sock 1100 <<'EOF' || fail "the 1100 connections failed"
import socket, sys
for _ in range(int(sys.argv[2])):
    s = socket.socket(socket.AF_UNIX)
    s.connect(sys.argv[1])
    s.close()
EOF
wait_for grep -qs '^# 1100 left' many.log || fail "the 1100th connection was not taken"
timeout 10 "$PRH" dump many.sock --count 2 >many.dump &
dump=$!
wait_for grep -qs '^# 1101 joined' many.log || fail "the dump never joined"
timeout 10 "$PRH" send many.sock '00 80 02 93 0C 00' || fail "send after 1100 connections exited $?"
wait $dump || fail "node 7 no longer answers after 1100 connections"
grep -q '^([0-9.]*) 00 08 11 17 0C 00' many.dump || fail "no reply from node 7: $(cat many.dump)"
"$PRH" node --state many7.prm </dev/null 2>many_node.err
[ $? -eq 2 ] && grep -qs 'in use by another prh node' many_node.err ||
  fail "node 7's state lock was released: $(cat many_node.err)"
stop_bus $many

# --- A participant that shuts its write side still gets what it is owed:
# its refusal, the word that its input ended, and a reply the node makes
# after that (every copy held back 200 ms). A byte-order mark ahead of its
# first line is no part of the line.
start_bus half --socket half.sock --node 7 --delay 200 --log half.log
half=$bus_pid
python3 - half.sock <<'EOF' >half.txt || fail "the half-closed client failed"
import socket, sys, time
s = socket.socket(socket.AF_UNIX)
s.connect(sys.argv[1])
s.sendall(b"\xef\xbb\xbf00 80 02 93 0C 00\nzz\n")
s.shutdown(socket.SHUT_WR)
s.settimeout(5)
data = b""
until = time.time() + 5
try:
    while b" 00 08 11 17 " not in data and time.time() < until:
        chunk = s.recv(65536)
        if not chunk:
            break
        data += chunk
except socket.timeout:
    pass
s.close()
sys.stdout.write(data.decode())
EOF
grep -q '^# refused: line 2, column 1: ' half.txt || fail "the half-closed client lost its refusal: $(cat half.txt)"
grep -q '^# refused: line 1' half.txt && fail "a byte-order mark ahead of the first line was refused"
grep -q '^([0-9.]*) 00 08 11 17 0C 00' half.txt || fail "the half-closed client lost its reply: $(cat half.txt)"
[ "$(grep -n . half.txt | sed -n 's/^\([0-9]*\):# end of input: 2 lines taken$/\1/p')" = 2 ] ||
  fail "no '# end of input: 2 lines taken' after the refusal: $(cat half.txt)"
[ "$(tail -n 1 half.txt | cut -c1)" = "(" ] || fail "the reply did not come after the end of input: $(cat half.txt)"
grep -qs '^# 1 ended its input: 2 lines taken' half.log || fail "the end of input was not logged"
wait_for grep -qs '^# 1 left' half.log || fail "the half-closed client never left"
stop_bus $half

# --- A flood of refusals to a reader that never reads: the drops are summed
# up in the log, not one line each.
start_bus refusals --socket refusals.sock --queue 8 --log refusals.log
refusals=$bus_pid
python3 - refusals.sock stop <<'EOF' &
import os, socket, sys, time
s = socket.socket(socket.AF_UNIX)
s.connect(sys.argv[1])
s.sendall(b"zz\n" * 30000)
s.shutdown(socket.SHUT_WR)
until = time.time() + 30
while not os.path.exists(sys.argv[2]) and time.time() < until:
    time.sleep(0.05)
EOF
flooder=$!
pids+=("$flooder")
wait_for grep -qs '^# 1 ended its input: 30000 lines taken' refusals.log || fail "the refusals' flood was not taken"
sleep 1.1  # the last second of drops is summed up by now
drops=$(awk '$2 == "dropped" && $6 == 1 { n += $3 } END { print n + 0 }' refusals.log)
[ "$drops" -gt 10000 ] || fail "only $drops of the refusals to a stalled reader counted as dropped"
[ "$(wc -c <refusals.log)" -lt 4000 ] || fail "$drops drops made a log of $(wc -c <refusals.log) bytes"
touch stop
wait $flooder
stop_bus $refusals

# --- --max-connections 4: a fifth connection is refused with a line saying
# so, and the four stay connected.
start_bus cap --socket cap.sock --max-connections 4 --log cap.log
cap=$bus_pid
python3 - cap.sock cap.log <<'EOF' || fail "--max-connections 4"
import socket, sys, time
def connect():
    s = socket.socket(socket.AF_UNIX)
    s.connect(sys.argv[1])
    s.settimeout(5)
    return s
def joined(n):
    until = time.time() + 10
    while time.time() < until:
        if ("# %d joined\n" % n) in open(sys.argv[2]).read():
            return
        time.sleep(0.05)
    sys.exit("connection %d never joined" % n)
four = []
for n in range(1, 5):
    four.append(connect())
    joined(n)
fifth = connect()
got = b""
while True:
    chunk = fifth.recv(4096)
    if not chunk:
        break
    got += chunk
if got != b"# refused: the bus takes at most 4 connections\n":
    sys.exit("the fifth connection got %r" % got)
four[0].sendall(b"00 80 02 93 0C 00\n")
for s in four[1:]:
    line = b""
    while not line.endswith(b"\n"):
        line += s.recv(4096)
    if not line.endswith(b" 00 80 02 93 0C 00\n"):
        sys.exit("one of the four got %r" % line)
EOF
grep -qs '^# a connection refused: the bus takes at most 4 connections' cap.log || fail "the refused connection was not logged"
"$PRH" bus --socket x.sock --max-connections 0 2>/dev/null
[ $? -eq 2 ] || fail "--max-connections 0 was taken"
stop_bus $cap

[ $failures -eq 0 ] || exit 1
echo "bus: all checks passed"
