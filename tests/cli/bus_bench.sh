#!/bin/bash
# The bus as a bench: participants by name (the hello, the welcome, unique
# names, --for NAME, two voices for one node warned of), '@node N'
# directives run on the bus's nodes and on 'prh node --bus' participants,
# and the bus's summaries at start and stop. Every wait is for a
# condition, bounded; sockets live in this test's own folder.
# Usage: bus_bench.sh TOOL
set -u
PRH=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
. "$(dirname "$0")/bus_lib.sh"
work=$(mktemp -d)
cd "$work" || exit 1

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

# A raw participant: sends the lines of $2 (printf escapes) to the socket $1,
# then prints what it hears until a line matches the regular expression $3
# (or 5 seconds pass).
raw() {
  python3 - "$@" <<'EOF'
import re, socket, sys, time
s = socket.socket(socket.AF_UNIX)
s.connect(sys.argv[1])
s.sendall(sys.argv[2].encode().decode("unicode_escape").encode())
s.settimeout(0.2)
data, until = b"", time.time() + 5
while time.time() < until and not re.search(sys.argv[3], data.decode(errors="replace"), re.M):
    try:
        chunk = s.recv(65536)
    except socket.timeout:
        continue
    if not chunk:
        break
    data += chunk
sys.stdout.write(data.decode(errors="replace"))
EOF
}

# --- Names: the welcome, a name taken twice, a bad hello, the log by name.
start_bus names --socket bus.sock --node 7 --log names.log
names=$bus_pid
raw bus.sock '@hello alpha\n' '^# welcome ' >alpha1.txt
grep -qx '# welcome 1 alpha' alpha1.txt || fail "no welcome for alpha: $(cat alpha1.txt)"
# The first alpha has left: its name is free again, and a number is not a name.
"$PRH" dump bus.sock --name alpha --notes >alpha.dump 2>/dev/null &
pids+=("$!")
wait_for grep -qs '^# 2 is alpha$' names.log || fail "the dump's name is not logged"
# A name of 32 bytes taken: its suffix keeps the second one within 32.
"$PRH" dump bus.sock --name aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa >/dev/null 2>&1 &
pids+=("$!")
wait_for grep -qs '^# 3 is a*$' names.log || fail "the long name is not logged"
while IFS='|' read -r hello want; do
  raw bus.sock "$hello\n00 80 02 93 0A 00\n" "^# (welcome|refused)" >hello.txt
  grep -qE "$want" hello.txt || fail "[$hello] wanted '$want', got: $(cat hello.txt)"
done <<'EOF'
@hello alpha|^# welcome [0-9]+ alpha-2$
@hello node7|^# welcome [0-9]+ node7-2$
@hello beta node 3|^# welcome [0-9]+ beta$
@hello aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa|^# welcome [0-9]+ aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa-2$
@hello bad/name|^# refused: line 1, column 1: @hello takes a NAME
@hello aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa|^# refused: line 1, column 1: @hello takes a NAME
@hello gamma node 8|^# refused: line 1, column 1: @hello NAME takes nothing after it
EOF
# A participant refused its hello keeps its number for a name; its
# telegrams are taken all the same.
grep -qE '^\([0-9.]+\) 00 80 02 93 0A 00  # from [0-9]+$' names.log ||
  fail "a participant without a name was not logged by its number"
grep -qE '^\([0-9.]+\) 00 80 02 93 0A 00  # from alpha-2 \([0-9]+\)$' names.log ||
  fail "a telegram is not logged with its sender's name and number"
grep -qE '^# alpha-2 \([0-9]+\) (ended its input|left)' names.log || fail "leaves are not logged by name"
grep -qx '# welcome 2 alpha' alpha.dump || fail "the dump's --notes did not show its welcome: $(cat alpha.dump)"
stop_bus $names

# --- prh dump: the bus's notes on stderr, standard output only telegrams.
start_bus notes --socket bus.sock --node 7 --log notes.log
notes=$bus_pid
timeout 10 "$PRH" dump bus.sock --name rec --count 1 >rec.dump 2>rec.err &
dump=$!
wait_for grep -qs '^# 1 is rec$' notes.log
"$PRH" send bus.sock '00 80 02 93 0A 00'
wait $dump || fail "the recording dump exited $?"
grep -q '^#' rec.dump && fail "prh dump put the bus's notes on standard output: $(cat rec.dump)"
grep -qx 'prh dump: bus: # welcome 1 rec' rec.err || fail "the welcome is not on the dump's stderr: $(cat rec.err)"
stop_bus $notes

# --- --for NAME: faults for that participant alone, whatever its number.
start_bus for --socket bus.sock --for victim --drop 1 --log for.log
forbus=$bus_pid
"$PRH" dump bus.sock --name victim >victim.dump 2>/dev/null &
pids+=("$!")
timeout 10 "$PRH" dump bus.sock --name other --count 1 >other.dump 2>/dev/null &
other=$!
wait_for grep -qs ' is victim$' for.log && wait_for grep -qs ' is other$' for.log ||
  fail "the dumps never named themselves"
timeout 5 "$PRH" send bus.sock --name s '00 80 02 93 0A 00'
wait $other || fail "the other dump did not get its copy"
wait_for grep -qsE "^# fault: dropped copy of s \([0-9]+\)'s #1 to victim \([0-9]+\)$" for.log ||
  fail "the drop for victim is not logged"
[ "$(grep -c '^# fault' for.log)" -eq 1 ] || fail "faults for others than victim: $(grep fault for.log)"
stop_bus $forbus
[ -s victim.dump ] && fail "victim got a copy: $(cat victim.dump)"

# --- Two voices for one node: declared twice, or a reply sent as a node
# the bus runs.
start_bus dup --socket bus.sock --node 7 --log dup.log
dup=$bus_pid
"$PRH" node --bus bus.sock --node 5 --name five 2>five.err &
pids+=("$!")
wait_for grep -qs 'joined the bus' five.err || fail "prh node --bus never said it joined"
grep -qE '^prh node: node 5 joined the bus bus.sock as connection [0-9]+, named five$' five.err ||
  fail "the node's join note: $(cat five.err)"
"$PRH" node --bus bus.sock --node 5 --name five 2>five2.err &
pids+=("$!")
wait_for grep -qs 'warning: node 5' dup.err || fail "two node 5s were not warned of"
grep -qE '^prh bus: warning: node 5 is answered by five \([0-9]+\) and five-2 \([0-9]+\)$' dup.err ||
  fail "the warning: $(grep warning dup.err)"
grep -qE '^# warning: node 5 is answered by five \(' dup.log || fail "the warning is not logged"
grep -qs 'named five-2$' five2.err || fail "the second five was not given a suffix: $(cat five2.err)"
# A connection sending node 7's reply beside the bus's node 7.
raw bus.sock '@hello liar\n00 08 11 17 0A 00 00 00 00 00 0B 45 6E 67 6C 69 73 68 20 20 20\n' \
  '^# warning: ' >liar.txt
grep -qE '^# warning: node 7 is answered by node7 and liar \([0-9]+\)$' liar.txt ||
  fail "a reply sent as node 7 was not warned of: $(cat liar.txt)"
# A request names no node's voice: no warning.
raw bus.sock '@hello asker\n00 80 02 93 0A 00\n' '^never$' >asker.txt
grep -q 'warning' asker.txt && fail "a request was taken for a node's reply: $(cat asker.txt)"
stop_bus $dup

# --- Directives through the bus: to the bus's node, to a node participant,
# to no node; the start and stop summaries.
start_bus dir --socket bus.sock --node 7 --node 6,state=n6.prm --log dir.log
dir=$bus_pid
grep -qx 'prh bus: node 7: the built-in tables, no state file' dir.err || fail "node 7 not named at start: $(cat dir.err)"
grep -qx 'prh bus: node 6: the built-in tables, state n6.prm' dir.err || fail "node 6 not named at start: $(cat dir.err)"
grep -qx '# node 7: the built-in tables, no state file' dir.log || fail "the nodes are not named in the log"
"$PRH" node --bus bus.sock --node 5 --name five 2>five.err &
node5=$!
pids+=("$node5")
wait_for grep -qs 'joined the bus' five.err
timeout 5 "$PRH" send bus.sock --name writer '@node 7 write 3 291 5' '@node 7 values' >dir.out 2>dir.send.err ||
  fail "send of directives exited $?"
grep -qx '# value 3 written' dir.out || fail "@node 7 write printed: $(cat dir.out)"
grep -qx '# values 0=0/status 0 1=0/status 0 2=0/status 0 3=291/status 5' dir.out ||
  fail "@node 7 values printed: $(cat dir.out)"
# The next ReqVal shows the written value, and a broadcast goes on the bus.
timeout 10 "$PRH" dump bus.sock --name watch --count 3 >watch.dump 2>/dev/null &
watch=$!
wait_for grep -qs ' is watch$' dir.log
timeout 5 "$PRH" send bus.sock --name reader '00 80 01 87 03' '@node 7 broadcast 3' >/dev/null
wait $watch || fail "the watch dump exited $?"
[ "$(sed 's/^([0-9.]*) //' watch.dump)" = "00 80 01 87 03
00 80 04 07 03 01 23 05
00 FC 04 07 03 01 23 05" ] || fail "ReqVal and @broadcast after @write gave: $(cat watch.dump)"
# The same in a file, and a directive the bus does not take, skipped.
printf '@node 7 write 1 9\n@write 1 2\n@node 7 values  # a comment\n' >dirs.txt
timeout 5 "$PRH" send bus.sock dirs.txt >file.out 2>file.err || fail "send of a file of directives exited $?"
grep -q '^# values 0=0/status 0 1=9/status 0 ' file.out || fail "a file's @node lines: $(cat file.out)"
grep -q "dirs.txt:2: a directive, skipped" file.err || fail "@write in a file was not skipped: $(cat file.err)"
# To a node participant: its output comes back to the sender alone.
raw bus.sock '@hello asker\n@node 5 write 2 77\n@node 5 values\n@node 5 bogus\n' \
  '^# node 5: unknown directive' >asker.txt
grep -qx '# value 2 written' asker.txt || fail "the node participant's @write: $(cat asker.txt)"
grep -qx '# values 0=0/status 0 1=0/status 0 2=77/status 0 3=0/status 0' asker.txt ||
  fail "the node participant's @values: $(cat asker.txt)"
grep -q "^# node 5: unknown directive '@bogus'" asker.txt || fail "the node participant's refusal: $(cat asker.txt)"
grep -q '# to ' asker.txt && fail "the sender got the node's raw '# to' lines: $(cat asker.txt)"
while IFS='|' read -r line want; do
  timeout 5 "$PRH" send bus.sock "$line" >one.out 2>one.err
  grep -qF "$want" one.err || fail "[$line] wanted '$want', got: $(cat one.err)"
done <<'EOF'
@node 4 prm|prh: bus: refused: line 1, column 1: no node 4 on this bus
@node 9 prm|refused: line 1, column 1: @node takes a node number 0..7 and a directive
@node 7|refused: line 1, column 1: @node takes a node number 0..7 and a directive
@node 7 write 9 1|refused: line 1, column 1: @write takes VAL (0..3)
@node 7 prm 1|refused: line 1, column 1: @prm takes no arguments
@write 1 2|'@write 1 2': a directive, skipped
EOF
kill $node5
stop_bus $dir || fail "the bus exited $?"
grep -qE '^prh bus: carried [0-9]+ telegrams, dropped 0 copies, refused 5 lines, [0-9]+ connections$' dir.err ||
  fail "no stop summary: $(grep carried dir.err)"
grep -qE '^prh bus:   reader \([0-9]+\): sent 1, refused 0, dropped for it 0$' dir.err ||
  fail "the stop summary does not name the reader: $(tail -n 8 dir.err)"
grep -qE '^prh bus:   send-[0-9]+ \([0-9]+\): sent 0, refused 1, dropped for it 0$' dir.err ||
  fail "the stop summary does not name a refused sender: $(tail -n 8 dir.err)"
grep -qE '^prh bus:   node7: sent [0-9]+, refused 0, dropped for it 0$' dir.err ||
  fail "the stop summary does not count node 7's telegrams"
grep -qE '^# carried [0-9]+ telegrams' dir.log || fail "the stop summary is not logged"

[ $failures -eq 0 ] || exit 1
echo "bus bench: all passed"
