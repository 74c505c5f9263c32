#!/bin/bash
# Value simulators through the tool: a sine broadcast at its interval by
# prh node alone, inside the bus and as a bus participant, its values
# inside their bounds and the sequence the same run after run; walks that
# repeat under their seed; @sim at run time; refused settings with their
# messages. The values are compared, never the timing.
# Usage: sim.sh TOOL
set -u
PRH=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
. "$(dirname "$0")/bus_lib.sh"
work=$(mktemp -d)
cd "$work" || exit 1

# The words of BroadcastVal lines of node N's value V, one a line, from
# telegram lines (a bus's timestamp ahead of them or not).
values_of() {  # values_of N V FILE
  sed 's/^([0-9.]*) //' "$3" | while read -r a b c d e f g h; do
    [ "$a $b $c $d $e" = "00 FC 04 0$1 0$2" ] && echo $((0x$f$g))
  done
}
joined() { tr '\n' ' ' <"$1" | sed 's/ $//'; }

# Sample k of a sine from 100 to 300 with a period of ten samples:
# 200 + 100 sin(36 degrees k), worked out by hand.
sine="200 259 295 295 259 200 141 105 105 141"
cycle="$sine $sine $sine $sine"

# --- prh node alone: a sine broadcast every 100 ms while the input stays
# open, the same values twice.
for run in 1 2; do
  start=$(date +%s%N)
  (sleep 1.3) | "$PRH" node --sim 2:sine:period=1s:min=100:max=300 --broadcast 2:100 >node$run.txt
  elapsed_ms=$((($(date +%s%N) - start) / 1000000))
  values_of 7 2 node$run.txt >node$run.val
  n=$(wc -l <node$run.val)
  [ "$n" -eq "$(wc -l <node$run.txt)" ] || fail "run $run: lines other than value 2's broadcasts"
  # One at the start, then one every 100 ms: no more than the time allows.
  [ "$n" -ge 10 ] && [ "$n" -le $((elapsed_ms / 100 + 2)) ] ||
    fail "run $run: $n broadcasts in $elapsed_ms ms at 100 ms"
  [ "$(head -10 node$run.val | joined /dev/stdin)" = "$sine" ] ||
    fail "run $run: the sine's samples: $(joined node$run.val)"
  while read -r v; do
    [ "$v" -ge 100 ] && [ "$v" -le 300 ] || fail "run $run: $v outside 100..300"
  done <node$run.val
done
m=$(($(wc -l <node1.val) < $(wc -l <node2.val) ? $(wc -l <node1.val) : $(wc -l <node2.val)))
cmp -s <(head -$m node1.val) <(head -$m node2.val) || fail "two runs of the sine differ"

# --- A walk repeats under its seed, and another seed walks elsewhere.
for seed in 5 5 6; do
  (sleep 0.5) | "$PRH" node --sim 1:walk:min=-50:max=50 --broadcast 1:20 --seed $seed |
    head -12 >walk.txt
  values_of 7 1 walk.txt | head -12 | joined /dev/stdin >>walks.txt
  echo >>walks.txt
done
mapfile -t walks <walks.txt
[ "${walks[0]%% *}" = 0 ] || fail "the walk starts at ${walks[0]%% *}, not at the middle"
[ "${walks[0]}" = "${walks[1]}" ] || fail "seed 5 walked '${walks[0]}', then '${walks[1]}'"
[ "${walks[0]}" != "${walks[2]}" ] || fail "seeds 5 and 6 walked the same: ${walks[0]}"
for v in ${walks[0]} ${walks[2]}; do
  [ "$v" -ge 0 ] && [ "$v" -le 50 ] || [ "$v" -ge 65486 ] ||
    fail "a walk in -50..50 gave the word $v"
done

# --- @sim at run time: value 1's broadcast shows its value until a square
# starts (at once, with its broadcast's interval), then the square, then
# the last sample once it is off. A bad @sim is refused with its line.
{
  sleep 0.35
  echo "@sim 1 square period=400ms min=10 max=20"
  sleep 1
  echo "@sim 1 off"
  echo "@sim 1 cosine"
  echo "@sim 1 off"
  sleep 0.35
} | "$PRH" node --broadcast 1:100 >runtime.txt 2>runtime.err
rc=$?
[ $rc -eq 1 ] || fail "prh node with refused @sim lines exited $rc, not 1"
got=$(values_of 7 1 runtime.txt | joined /dev/stdin)
first=${got%% *}
after=${got#"$first "}
while [ "${after%% *}" = "$first" ]; do after=${after#"$first "}; done
case "$after" in
  "20 20 10 10 20 20 10 10 "*) ;;
  *) fail "the broadcasts around @sim: $got" ;;
esac
last3=$(echo "$got" | tr ' ' '\n' | tail -3 | sort -u | wc -l)
[ "$last3" -eq 1 ] || fail "after @sim off the value still moves: $got"
cat >runtime.want <<'EOF'
prh: stdin:3:1: @sim: unknown simulator 'cosine': constant, ramp, sine, square or walk
prh: stdin:4:1: @sim: value 1 has no simulator
EOF
cmp -s runtime.err runtime.want || { diff runtime.want runtime.err >&2; fail "@sim refusals"; }
# Decoded, @sim says what it took.
printf '@sim 2 ramp period=1s max=50\n@sim 2 off\n' | "$PRH" node --decode >decoded.txt
grep -qx '# sim 2 ramp period=1000ms min=0 max=50' decoded.txt &&
  grep -qx '# sim 2 off' decoded.txt || fail "the decoded @sim lines: $(cat decoded.txt)"

# --- Inside the bus: node 7's sine on the bus, as every participant hears
# it (a run of the same sequence, from wherever the dump joined), and in
# the log from the start; a walk of node 5 the same under the same --seed.
for run in 1 2 3; do
  seed=$([ $run -eq 3 ] && echo 8 || echo 3)
  "$PRH" bus --socket b$run.sock --log bus$run.log --seed "$seed" \
    --node 7,sim=2:sine:period=1s:min=100:max=300,broadcast=2:100 \
    --node 5,broadcast=1:50,sim=1:walk 2>bus$run.err &
  bus=$!
  pids+=("$bus")
  wait_for grep -qs 'listening on' bus$run.err || fail "bus $run never listened"
  timeout 10 "$PRH" dump b$run.sock --count 30 >dump$run.txt || fail "dump $run exited $?"
  kill -TERM $bus
  wait $bus || fail "bus $run exited $?"
  heard=$(values_of 7 2 dump$run.txt | joined /dev/stdin)
  [ "$(echo "$heard" | wc -w)" -ge 5 ] || fail "bus $run: node 7 broadcast '$heard'"
  case "$cycle" in *"$heard"*) ;; *) fail "bus $run: node 7's sine heard as '$heard'" ;; esac
  grep '# from node7$' bus$run.log >from7.txt
  [ "$(values_of 7 2 from7.txt | head -10 | joined /dev/stdin)" = "$sine" ] ||
    fail "bus $run: node 7's first samples in the log"
  grep '# from node5$' bus$run.log | sed 's/  #.*//' >from5.txt
  values_of 5 1 from5.txt | head -10 | joined /dev/stdin >walk5_$run.txt
done
cmp -s walk5_1.txt walk5_2.txt || fail "node 5's walk differs under the same seed"
! cmp -s walk5_1.txt walk5_3.txt || fail "node 5's walk is the same under seeds 3 and 8"

# --- prh node --bus: a participant's own broadcasts reach the others.
"$PRH" bus --socket p.sock 2>p.err &
bus=$!
pids+=("$bus")
wait_for grep -qs 'listening on' p.err || fail "the bus for prh node --bus never listened"
"$PRH" node --bus p.sock --node 6 --sim 0:ramp:period=1s --broadcast 0:100 2>pnode.err &
pnode=$!
pids+=("$pnode")
timeout 10 "$PRH" dump p.sock --count 5 >pdump.txt || fail "dump of prh node --bus exited $?"
heard=$(values_of 6 0 pdump.txt | joined /dev/stdin)
ramp="0 100 200 300 400 500 600 700 800 900"
case "$ramp $ramp" in
  *"$heard"*) [ "$(echo "$heard" | wc -w)" -eq 5 ] || fail "prh node --bus broadcast '$heard'" ;;
  *) fail "prh node --bus: the ramp heard as '$heard'" ;;
esac
kill -TERM $pnode $bus 2>/dev/null
wait $bus

# --- Refused settings: exit status 2 and what is wrong, before anything runs.
while IFS='|' read -r args want; do
  # shellcheck disable=SC2086
  "$PRH" $args </dev/null >refused.out 2>refused.err
  rc=$?
  [ $rc -eq 2 ] || fail "prh $args exited $rc, not 2"
  [ ! -s refused.out ] || fail "prh $args wrote to its output"
  [ "$(cat refused.err)" = "$want" ] || fail "prh $args said '$(cat refused.err)', not '$want'"
done <<'EOF'
node --sim 4:sine|prh node: --sim or --broadcast: no value 4 (the node's values are 0..3)
node --broadcast 9:100|prh node: --sim or --broadcast: no value 9 (the node's values are 0..3)
node --sim 1:sine:min=5:max=2|prh node: --sim: bad simulator '1:sine:min=5:max=2': min=5 is above max=2 (the defaults are min=0, max=1000)
node --sim 1:sine:period=1h|prh node: --sim: bad simulator '1:sine:period=1h': bad period='1h': milliseconds, Nms, Ns or N.Ds (1 ms to a day)
node --sim 1:sine --sim 1:ramp|prh node: --sim: value 1 is given two simulators
node --broadcast 1:5|prh node: --broadcast: bad broadcast '1:5': the interval is 10..3600000 milliseconds
node --broadcast 1:100 --broadcast 1:200|prh node: --broadcast: value 1 is given two broadcasts
node --seed -1|prh node: bad value '-1' for --seed: 0..2147483647
bus --socket r.sock --node 7,sim=1:cosine|prh bus: --node 7: bad simulator '1:cosine': unknown simulator 'cosine': constant, ramp, sine, square or walk
bus --socket r.sock --node 7,sim=9:sine|prh bus: node 7: sim= or broadcast=: no value 9 (the node's values are 0..3)
bus --socket r.sock --node 7,broadcast=1|prh bus: --node 7: bad broadcast '1': VAL:MS, the value and the interval in milliseconds
bus --socket r.sock --node 7,stat=x|prh bus: bad --node '7,stat=x': N[:TABLES][,state=FILE][,sim=VAL:KIND[:OPTIONS]][,broadcast=VAL:MS]
EOF
[ ! -e r.sock ] || fail "a refused bus left its socket"

[ "$failures" -eq 0 ] && echo "sim: all passed"
exit $((failures > 0))
