#!/usr/bin/env bash
# Files the tool replaces are never destroyed: a capture's inputs, state
# file and output are checked before anything is written and the capture
# replaces its file only when the run ends (a refused or killed run leaves
# it as it was); a link planted at FILE.tmp or FILE.lock is never followed;
# a state file with a second name (a hard link) is refused; a replaced file
# keeps its mode; prh pcap to standard output exits 0 and refuses a
# terminal. Every reader of telegram lines skips a leading byte-order mark.
# Usage: files.sh TOOL
set -u
. "$(dirname "$0")/lib.sh"
trap "" PIPE  # a node that dies early must not take the script with it
PRH=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")  # the tests change folders
work=$(mktemp -d)
trap 'exec 3>&- 2>/dev/null; kill $pid $bus 2>/dev/null; rm -rf "$work"' EXIT
cd "$work" || exit 1
pid=
bus=
no_temps() { [ -z "$(ls -- *.tmp* 2>/dev/null)" ]; }
# Starts `prh node ARGS` on a FIFO; send LINE writes a line, wait_for
# FILE TEXT polls for its answer.
start_node() {
  rm -f in out err
  mkfifo in
  "$PRH" node "$@" <in >out 2>err &
  pid=$!
  exec 3>in
}
send() { printf '%s\n' "$1" >&3; }
wait_for() { for _ in $(seq 100); do grep -q -- "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done; return 1; }
finish_node() {
  exec 3>&-
  wait $pid 2>/dev/null
  status=$?
  pid=
}

printf '(1.5) 00 80 02 93 0A 00\n(2) 00 80 03 55 0C 00 08\n' >t.txt
printf '00 80 03 55 0C 00 03\n' | "$PRH" node --state s.prm >/dev/null 2>&1
cp s.prm s.orig

have_pcap=0
"$PRH" pcap -o /dev/null </dev/null 2>/dev/null && have_pcap=1
if [ $have_pcap = 1 ]; then
  # Refused before anything is written: COMMAND (with keep.pcap 'old', s.prm valid)
  while IFS= read -r args; do
    [ -n "$args" ] || continue
    printf 'old' >keep.pcap
    cp s.orig s.prm
    # shellcheck disable=SC2086
    "$PRH" $args </dev/null >/dev/null 2>err.txt
    status=$?
    check "'prh $args': exit 2" [ $status = 2 ]
    check "'prh $args': keep.pcap as it was" [ "$(cat keep.pcap)" = old ]
    check "'prh $args': s.prm as it was" cmp -s s.prm s.orig
    check "'prh $args': new.prm not made" [ ! -e new.prm ]
    check "'prh $args': no temporary file" no_temps
    check "'prh $args': says why" [ -s err.txt ]
  done <<'CASES'
pcap -o keep.pcap missing.txt
pcap -o keep.pcap t.txt missing.txt
pcap -o keep.pcap keep.pcap
pcap -o keep.pcap t.txt -- keep.pcap
node --pcap keep.pcap missing.txt
node --pcap keep.pcap keep.pcap
node --state keep.pcap --pcap s.prm
node --state s.prm --pcap s.prm
node --state new.prm --pcap new.prm
node --state no/folder/x.prm --pcap keep.pcap
CASES
  printf 'old' >keep.pcap
  "$PRH" pcap -o keep.pcap keep.pcap 2>err.txt
  check "pcap -o in in: names the clash" grep -qx 'prh: keep.pcap: is also an input; the capture would replace it' err.txt
  "$PRH" node --state s.prm --pcap s.prm </dev/null 2>err.txt
  check "node --state s --pcap s: names the clash" grep -qx 'prh: s.prm: is the state file; the capture would replace it' err.txt
  # Standard input redirected from the capture's own file is that file.
  for cmd in "pcap -o c.txt -" "node --pcap c.txt"; do
    printf '00 80 02 93 0A 00\n' >c.txt
    # shellcheck disable=SC2086
    "$PRH" $cmd <c.txt >/dev/null 2>err.txt
    status=$?
    check "'prh $cmd < c.txt': exit 2" [ $status = 2 ]
    check "'prh $cmd < c.txt': the input as it was" [ "$(cat c.txt)" = '00 80 02 93 0A 00' ]
    check "'prh $cmd < c.txt': names the clash" grep -qx 'prh: c.txt: is also an input; the capture would replace it' err.txt
  done
  # With --timestamp a reply is stamped when it is made, and a request
  # without a timestamp when it is read: never after its reply.
  for i in 1 2 3 4 5; do printf '00 80 02 93 0A 00\n'; done | "$PRH" node --timestamp --pcap ts.pcap >/dev/null
  if command -v tshark >/dev/null 2>&1; then
    tshark -r ts.pcap -T fields -e frame.time_epoch 2>/dev/null >ts.txt
    check "node --timestamp --pcap: ten packets" [ "$(wc -l <ts.txt)" = 10 ]
    check "node --timestamp --pcap: no packet stamped before the one ahead of it" sort -c -n ts.txt
  fi

  # A node killed while it captures leaves the old file (SIGTERM also
  # removes the temporary file; SIGKILL cannot).
  for sig in TERM KILL; do
    printf 'old' >keep.pcap
    start_node --pcap keep.pcap
    send '00 80 02 93 0A 00'
    wait_for out '^00 08'
    check "SIG$sig: a reply before the kill" [ -s out ]
    kill -s $sig $pid
    finish_node
    check "SIG$sig during a capture: keep.pcap as it was" [ "$(cat keep.pcap)" = old ]
    [ $sig = TERM ] && check "SIGTERM: no temporary file" no_temps
    rm -f keep.pcap.tmp*
  done

  # A finished capture replaces the file and keeps its mode.
  printf 'old' >keep.pcap
  chmod 640 keep.pcap
  "$PRH" pcap -o keep.pcap t.txt
  check "a capture replaces keep.pcap" [ "$(head -c 4 keep.pcap | od -An -tx1 | tr -d ' ')" = d4c3b2a1 ]
  check "and keeps its mode 640" [ "$(stat -c %a keep.pcap)" = 640 ]
  (umask 022 && "$PRH" pcap -o fresh.pcap t.txt)
  check "a new capture has the mode the umask leaves (644)" [ "$(stat -c %a fresh.pcap)" = 644 ]
  printf 'old' >target.pcap
  ln -s target.pcap via.pcap
  "$PRH" pcap -o via.pcap t.txt
  check "a capture through a symlink replaces its target" [ -L via.pcap ] && [ "$(wc -c <target.pcap)" -gt 24 ]

  # Timestamps a classic pcap record cannot hold are refused, naming the
  # line; what it can hold is kept to the microsecond.
  # LINE | expected message (empty: taken)
  while IFS='|' read -r line want; do
    [ -n "$line" ] || continue
    printf '%s\n' "$line" | "$PRH" pcap -o ts.pcap 2>err.txt
    status=$?
    if [ -z "$want" ]; then
      check "pcap takes '$line'" [ $status = 0 ] && [ ! -s err.txt ]
    else
      check "pcap refuses '$line': exit 1" [ $status = 1 ]
      check "pcap refuses '$line': $want" grep -qF "prh: stdin:1:1: $want" err.txt
    fi
  done <<'CASES'
(4294967296.5) 00 80 02 93 0A 00|timestamp (4294967296.5) is past what a pcap record holds
(99999999999) 00 80 02 93 0A 00|timestamp (99999999999) is past what a pcap record holds
(1.1234567) 00 80 02 93 0A 00|timestamp (1.1234567) has more than 6 decimals
(abc) 00 80 02 93 0A 00|malformed timestamp '(abc)'
(-1.0) 00 80 02 93 0A 00|malformed timestamp '(-1.0)'
(4294967295.999999) 00 80 02 93 0A 00|
(0004294967295) 00 80 02 93 0A 00|
CASES
  printf '(4294967295.999999) 00 80 02 93 0A 00\n' | "$PRH" pcap -o ts.pcap
  check "the last second a record holds is stored as it is" \
    [ "$(od -An -tu4 -j24 -N8 ts.pcap | tr -s ' ')" = " 4294967295 999999" ]
  printf '(4294967296.5) 00 80 02 93 0A 00\n' | "$PRH" node --pcap ts.pcap >/dev/null 2>err.txt
  check "node --pcap refuses a request it cannot capture" grep -q 'stdin:1:1: timestamp (4294967296.5)' err.txt
  # One wording and column for an over-long line, and a link type named once.
  head -c 70000 /dev/zero | tr '\0' '0' >long.txt
  "$PRH" pcap -o long.pcap long.txt 2>err.txt
  check "pcap: an over-long line at column 65537" grep -qx 'prh: long.txt:1:65537: line longer than 65536 bytes; skipped' err.txt
  "$PRH" pcap --link 65535 -o link.pcap </dev/null 2>err.txt
  check "--link 65535: exit 2" [ $? = 2 ]
  check "--link 65535: one message, no path twice" grep -qx 'prh pcap: link type 65535 cannot be written to a pcap file' err.txt
  check "--link 65535: no file left" [ ! -e link.pcap ] && no_temps

  # To standard output: the capture is complete and the run exits 0.
  "$PRH" pcap <t.txt >out.pcap 2>err.txt
  check "pcap > file: exit 0" [ $? = 0 ]
  check "pcap > file: nothing on stderr" [ ! -s err.txt ]
  check "pcap > file: two packets (24 + 16 + 6 + 16 + 7 bytes)" [ "$(wc -c <out.pcap)" = 69 ]
  "$PRH" pcap -o out2.pcap -- t.txt
  check "pcap -o FILE -- INPUT reads INPUT" cmp -s out.pcap out2.pcap
  if command -v script >/dev/null 2>&1; then
    script -qec "$PRH pcap </dev/null" /dev/null >tty.txt 2>&1
    status=$?
    check "pcap to a terminal: exit 2" [ $status = 2 ]
    check "pcap to a terminal: refused with a message" grep -q 'standard output is a terminal' tty.txt
  fi
fi

# Links planted at FILE.tmp and FILE.lock are never followed.
cp s.orig s.prm
printf 'victim' >victim
ln -s victim s.prm.tmp
printf '00 80 03 55 0C 00 08\n' | "$PRH" node --state s.prm >/dev/null 2>err.txt
check "a link at s.prm.tmp before the start: exit 2" [ $? = 2 ]
check "a link at s.prm.tmp before the start: named" grep -q 's.prm.tmp is in the way' err.txt
check "a link at s.prm.tmp before the start: victim untouched" [ "$(cat victim)" = victim ]
rm -f s.prm.tmp
cp s.orig s.prm
start_node --state s.prm
send '00 80 02 93 0C 00'
wait_for out '^00 08'
ln -s victim s.prm.tmp
send '00 80 03 55 0C 00 08'
wait_for err withheld
finish_node
check "a link at s.prm.tmp after the start: exit 1" [ $status = 1 ]
check "a link at s.prm.tmp after the start: victim untouched" [ "$(cat victim)" = victim ]
check "a link at s.prm.tmp after the start: still a link" [ -L s.prm.tmp ]
check "a link at s.prm.tmp after the start: s.prm as it was" cmp -s s.prm s.orig
check "a link at s.prm.tmp after the start: the store's reply withheld" \
  grep -q 'stdin:2: reply withheld, the store was not saved: 00 80 03 55 0C 00 08' err
check "a link at s.prm.tmp after the start: the read's reply left" [ "$(wc -l <out)" = 1 ]
rm -f s.prm.tmp s.prm.lock
ln -s nowhere.lock s.prm.lock
"$PRH" node --state s.prm </dev/null 2>err.txt
check "a link at s.prm.lock: exit 2" [ $? = 2 ]
check "a link at s.prm.lock: its target not made" [ ! -e nowhere.lock ]
rm -f s.prm.lock

# A dangling state-file link: refused without its folder, else followed,
# saying where the state goes.
ln -s no/folder/t.prm dangling.prm
"$PRH" node --state dangling.prm </dev/null 2>err.txt
check "a link into a missing folder: exit 2" [ $? = 2 ]
check "a link into a missing folder: nothing made" [ ! -e no ]
mkdir real
ln -s real/t.prm d2.prm
printf '00 80 03 55 0C 00 08\n' | "$PRH" node --state d2.prm >/dev/null 2>err.txt
check "a dangling link: says where the state goes" grep -q '^prh: d2.prm: a symlink to ./real/t.prm, which does not exist' err.txt
check "a dangling link: the save makes its target" [ "$(word12 real/t.prm)" = 8 ]

# One node per file, whatever its name: a hard link is refused, a symlink
# shares the lock of its target.
cp s.orig s.prm
ln s.prm hard.prm
for name in s.prm hard.prm; do
  "$PRH" node --state $name </dev/null 2>err.txt
  check "$name with a hard link: exit 2" [ $? = 2 ]
  check "$name with a hard link: says why" grep -q 'has 2 names (hard links)' err.txt
done
rm hard.prm
ln -s s.prm soft.prm
start_node --state s.prm
send '00 80 02 93 0C 00'
wait_for out '^00 08'
"$PRH" node --state soft.prm </dev/null 2>err.txt
check "a symlink to a file in use: exit 2" [ $? = 2 ]
check "a symlink to a file in use: in use" grep -q 'in use by another prh node' err.txt
finish_node

# A UTF-8 byte-order mark leading the first line is skipped by every reader
# of telegram lines: in a file, on standard input, and when the first read
# ends inside it. Each command makes of the lines with the mark what it
# makes of them without. The lines: a request to node 7 and its reply.
printf '(1.5) 00 80 02 93 0A 00\n(1.75) 00 08 11 17 0A 00 00 00 00 00 0B 45 6E 67 6C 69 73 68 20 20 20\n' >plain.txt
{ printf '\357\273\277'; cat plain.txt; } >bom.txt
through() {  # through MODE FILE COMMAND...: COMMAND with FILE as its input
  local mode=$1 file=$2
  shift 2
  case $mode in
    file) "$@" "$file" ;;
    stdin) "$@" - <"$file" ;;
    split) { head -c 1 "$file"; sleep 0.3; tail -c +2 "$file"; } | "$@" - ;;
  esac
}
joined() { grep -c ' joined' bus.log 2>/dev/null; }
result() {  # result COMMAND MODE FILE: what the command makes of it, and its exit status
  local kind=$1 mode=$2 file=$3 before status
  case $kind in
    node) through "$mode" "$file" "$PRH" node --decode ;;
    decode) through "$mode" "$file" "$PRH" decode --json ;;
    pcap) through "$mode" "$file" "$PRH" pcap -o bom.pcap && od -An -tx1 bom.pcap ;;
    send)  # the bus's traffic: the two lines sent and node 7's reply
      before=$(joined)
      timeout 20 "$PRH" dump bus.sock --count 3 >dump.txt 2>dump.err &
      for _ in $(seq 100); do [ "$(joined)" -gt "$before" ] && break; sleep 0.05; done
      # A recorded reply sent is a second voice for node 7: the bus's
      # warning of it names the sender by its number, which differs.
      through "$mode" "$file" timeout 20 "$PRH" send bus.sock 2>send.err
      status=$?
      grep -v '^prh: bus: warning: node 7 is answered by ' send.err >&2
      wait $!
      sed 's/^([0-9.]*) //' dump.txt
      return $status ;;
    replay) through "$mode" "$file" timeout 20 "$PRH" replay bus.sock --wait-reply 2000 ;;
  esac
}
"$PRH" bus --socket bus.sock --node 7 --log bus.log 2>bus.err &
bus=$!
wait_for bus.err 'listening on'
kinds="node decode send replay"
[ $have_pcap = 1 ] && kinds="node decode pcap send replay"
for kind in $kinds; do
  plain=$(result "$kind" file plain.txt 2>&1; echo "exit $?")
  check "BOM: $kind takes the lines without one" [ "${plain##*exit }" = 0 ]
  for mode in file stdin split; do
    got=$(result "$kind" "$mode" bom.txt 2>&1; echo "exit $?")
    check "BOM: $kind, $mode, as without one" [ "$got" = "$plain" ]
    [ "$got" = "$plain" ] || printf '%s\n--- without one:\n%s\n' "$got" "$plain" >&2
  done
done
check "BOM: the bus refused nothing" [ "$(grep -c refused bus.log)" = 0 ]
kill $bus
wait $bus 2>/dev/null
bus=
# A BOM is no BOM elsewhere: on the second line, or one cut short.
printf '00 80 02 93 0A 00\n\357\273\27700 80 02 93 0A 00\n' | "$PRH" decode >/dev/null 2>err.txt
check "BOM on line 2: refused" grep -qx 'prh: stdin:2:1: byte 0xEF is not a hex digit' err.txt
{ printf '\357\273'; sleep 0.3; printf '00 80 02 93 0A 00\n'; } | "$PRH" decode >/dev/null 2>err.txt
check "two bytes of a BOM: refused" grep -qx 'prh: stdin:1:1: byte 0xEF is not a hex digit' err.txt

# A save keeps the mode of the file it replaces.
cp s.orig s.prm
chmod 640 s.prm
printf '00 80 03 55 0C 00 08\n' | "$PRH" node --state s.prm >/dev/null
check "a save keeps mode 640" [ "$(stat -c %a s.prm)" = 640 ]
exit $fail
