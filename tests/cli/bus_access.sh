#!/bin/bash
# Who may join a bus: the socket file's mode whatever the umask, the peer's
# user and group on the UNIX-domain socket, the token on TCP (from the
# per-user file, PRH_BUS_TOKEN or --token-file), a participant without the
# token hearing nothing, and the bus's refusals of a token file others can
# read, of a token folder open to others, and its warning for an address
# other machines reach. Another user (uid 54321, gid 54322, no account
# needed) is played with setpriv when run as root; those cases are skipped
# otherwise.
# Usage: bus_access.sh TOOL
set -u
PRH=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
. "$(dirname "$0")/bus_lib.sh"
work=$(mktemp -d)
chmod 755 "$work"
cd "$work" || exit 1
# The per-user token folder of this run, not the machine's.
mkdir -m 700 run
export XDG_RUNTIME_DIR=$work/run
unset PRH_BUS_TOKEN

user=54321
group=54322
other=no
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null 2>&1 &&
  setpriv --reuid=$user --regid=$group --clear-groups -- true 2>/dev/null; then
  other=yes
else
  echo "not root or no setpriv: the other user's cases are skipped"
fi
# Runs a command as the other user, with no token of ours in reach.
as_user() {
  env -u PRH_BUS_TOKEN XDG_RUNTIME_DIR=/nonexistent \
    setpriv --reuid=$user --regid=$group --clear-groups -- "$@"
}

# start_bus NAME ARGS...: a bus in the background, its pid in $bus_pid,
# stderr in NAME.err, the log in NAME.log.
start_bus() {
  local name=$1
  shift
  # The files of an earlier bus of that name go first: the shell truncates
  # them only once the new one has started, after the wait may have looked.
  rm -f "$name.err" "$name.log"
  "$PRH" bus --log "$name.log" "$@" 2>"$name.err" &
  bus_pid=$!
  pids+=("$bus_pid")
  wait_for grep -qs 'listening on' "$name.err" || { cat "$name.err" >&2; fail "$name: never listened"; }
}
stop_bus() {
  kill -TERM "$1" 2>/dev/null
  wait "$1"
}
port_of() { sed -n 's/.*listening on tcp:127\.0\.0\.1:\([0-9]*\).*/\1/p' "$1.err"; }

# --- The socket file's mode: never wider than asked, whatever the umask.
# umask  --socket-mode  mode of the file
while read -r mask option want; do
  rm -f m.sock mode.err
  (
    umask "$mask"
    if [ "$option" = - ]; then exec "$PRH" bus --socket m.sock; fi
    exec "$PRH" bus --socket m.sock --socket-mode "$option"
  ) 2>mode.err &
  b=$!
  wait_for grep -qs 'listening on' mode.err || fail "umask $mask: the bus never listened"
  got=$(stat -c %a m.sock)
  [ "$got" = "$want" ] || fail "umask $mask, mode $option: the socket is $got, not $want"
  grep -qs "listening on unix:m.sock (mode 0$want; users: " mode.err ||
    fail "umask $mask: the bus does not say the mode: $(cat mode.err)"
  kill -TERM $b
  wait $b
done <<'EOF'
000 - 600
002 - 600
077 - 600
000 0660 660
077 0666 666
EOF
"$PRH" bus --socket m.sock --allow-user no-such-user-here 2>bad.err
[ $? = 2 ] && grep -q "no user named 'no-such-user-here'" bad.err || fail "an unknown user was taken: $(cat bad.err)"
"$PRH" bus --socket m.sock --socket-mode 0477 2>bad.err
[ $? = 2 ] && grep -q "bad value '0477' for --socket-mode" bad.err ||
  fail "a mode without the owner's read and write was taken"

# --- The other user on the UNIX-domain socket, opened to everyone by its
# mode, so that the peer check decides: OPTIONS  whether let in.
if [ $other = yes ]; then
  while read -r want options; do
    rm -f u.sock
    # shellcheck disable=SC2086
    start_bus peer --socket u.sock --socket-mode 0666 $options
    as_user "$PRH" send u.sock '00 80 02 93 0A 00' 2>send.err
    rc=$?
    if [ "$want" = in ]; then
      [ $rc = 0 ] || fail "[$options] the other user was not let in: $(cat send.err)"
      wait_for grep -qsE '# from (1|[^ ]+ \(1\))$' peer.log || fail "[$options] the other user's telegram was not taken"
    else
      [ $rc = 2 ] || fail "[$options] a refused send exited $rc"
      grep -q "^prh: bus: refused: uid $user may not join this bus" send.err ||
        fail "[$options] the refusal does not say why: $(cat send.err)"
      grep -qE "refused connection 1 from uid $user pid [0-9]+: uid $user may not join" peer.err ||
        fail "[$options] the bus's stderr does not name the uid and pid: $(cat peer.err)"
      grep -qE "^# 1 refused \(uid $user pid [0-9]+\)" peer.log ||
        fail "[$options] the log does not name the refused peer"
      grep -qE '# from (1|[^ ]+ \(1\))$' peer.log && fail "[$options] a refused peer's telegram was taken"
    fi
    stop_bus $bus_pid
  done <<EOF
out
in --allow-user $user
in --allow-group $group
out --allow-group $((group + 1)) --allow-user $((user + 1))
EOF
  start_bus listed --socket l.sock --allow-user $user --allow-group $group
  grep -q "listening on unix:l.sock (mode 0600; users: root(0), $user; groups: $group)" listed.err ||
    fail "the bus does not say who may join: $(cat listed.err)"
  stop_bus $bus_pid
fi

# --- TCP: the token.
start_bus tcp --tcp 0 --node 7
port=$(port_of tcp)
addr=127.0.0.1:$port
file=$XDG_RUNTIME_DIR/prh/tcp-$port.token
grep -qs "listening on tcp:$addr (token in $file)" tcp.err || fail "the bus does not say where its token is: $(cat tcp.err)"
[ "$(stat -c %a "$file" 2>/dev/null)" = 600 ] || fail "the token file is not mode 0600"
[ "$(stat -c %a "$XDG_RUNTIME_DIR/prh")" = 700 ] || fail "the token folder is not mode 0700"
grep -qxE '[0-9a-f]{64}' "$file" || fail "the token is not 64 hex digits: $(cat "$file")"
token=$(cat "$file")
printf '%s\n' "$token" >mine.token
chmod 600 mine.token

# A participant without the token hears nothing of the traffic, and its
# first line (a telegram, not the token) is refused, not taken.
if [ $other = yes ]; then
  as_user bash -c 'exec 5<>"/dev/tcp/127.0.0.1/$1" || exit 1
    until [ -e go ]; do sleep 0.05; done
    printf "00 80 02 93 0B 00\n" >&5
    timeout 10 cat <&5' _ "$port" >raw.out 2>raw.err &
else
  bash -c 'exec 5<>"/dev/tcp/127.0.0.1/$1" || exit 1
    until [ -e go ]; do sleep 0.05; done
    printf "00 80 02 93 0B 00\n" >&5
    timeout 10 cat <&5' _ "$port" >raw.out 2>raw.err &
fi
raw=$!
wait_for grep -qs '^# 1 joined' tcp.log || fail "the raw connection never joined"
timeout 10 "$PRH" dump "$addr" --count 2 >heard.txt &
dump=$!
wait_for grep -qs '^# 2 joined' tcp.log || fail "the dump never joined"
timeout 10 "$PRH" send "$addr" '00 80 02 93 0A 00' 2>send.err || fail "send with the per-user token exited $?: $(cat send.err)"
wait $dump || fail "the dump with the per-user token heard $(wc -l <heard.txt) of 2 lines"
touch go
wait $raw
[ "$(cat raw.out)" = "# refused: a token is needed: send '@token TOKEN' first" ] ||
  fail "a participant without the token got: $(head -c 300 raw.out)"
grep -qE "^# 1 refused \(127\.0\.0\.1:[0-9]+\): a token is needed" tcp.log || fail "the refusal is not logged with the address"
grep -qE "refused connection 1 from 127\.0\.0\.1:[0-9]+: a token is needed" tcp.err || fail "the refusal is not on stderr"
grep -q '00 80 02 93 0B 00' tcp.log && fail "the line of a participant without the token was taken"

# The right token (its line ended CR LF) lets a participant in: it hears
# the traffic, and nothing comes back for the token line itself.
exec 5<>"/dev/tcp/127.0.0.1/$port"
printf '@token %s\r\n' "$token" >&5
n=$(grep -c ' joined' tcp.log)
wait_for grep -qs "^# $n joined" tcp.log
# (Its token line is with the bus before the sender connects, and the bus
# reads the earlier connection first.)
timeout 10 "$PRH" send "$addr" '00 80 02 93 0C 00' || fail "send beside the raw participant failed"
IFS= read -r -t 10 heard <&5
exec 5>&-
case "$heard" in
  '('*') 00 80 02 93 0C 00') ;;
  *) fail "a participant with the token heard '$heard'" ;;
esac

# Whoever has connected is on the bus, even before its token line is read:
# what the bus takes meanwhile is held for it and reaches it once the token
# is taken (and a refused one never gets it, as above).
exec 5<>"/dev/tcp/127.0.0.1/$port"
n=$(grep -c ' joined' tcp.log)
wait_for grep -qs "^# $n joined" tcp.log
timeout 10 "$PRH" send "$addr" '00 80 02 93 0D 00' || fail "send beside the waiting participant failed"
printf '@token %s\n' "$token" >&5
IFS= read -r -t 10 heard <&5
exec 5>&-
case "$heard" in
  '('*') 00 80 02 93 0D 00') ;;
  *) fail "a participant whose token came late heard '$heard'" ;;
esac

# Clients and the ways they find a token: WHO  HOW  the exit status.
# (The other user's token from the environment or a file of its own.)
cp mine.token theirs.token
[ $other = yes ] && chown $user:$group theirs.token
printf 'ab%.0s' {1..32} >wrong.token
while read -r who how want; do
  case $how in
    env) run=(env PRH_BUS_TOKEN="$token") ;;
    wrongenv) run=(env PRH_BUS_TOKEN=0123) ;;
    prefix) run=(env PRH_BUS_TOKEN="${token:0:63}") ;;
    longer) run=(env PRH_BUS_TOKEN="${token}0") ;;
    spaced) run=(env PRH_BUS_TOKEN=" $token ") ;;
    file) run=() ; opt=(--token-file theirs.token) ;;
    wrongfile) run=() ; opt=(--token-file wrong.token) ;;
    missingfile) run=() ; opt=(--token-file nothing.token) ;;
    none) run=() ;;
  esac
  case $how in file | wrongfile | missingfile) ;; *) opt=() ;; esac
  if [ "$who" = other ]; then
    [ $other = yes ] || continue
    run=(as_user "${run[@]}")
  fi
  "${run[@]}" "$PRH" send "$addr" "${opt[@]}" '00 80 03 55 0C 00 07' 2>client.err
  rc=$?
  [ $rc = "$want" ] || fail "[$who $how] send exited $rc, not $want: $(cat client.err)"
  case $how in
    wrong* | prefix | longer) grep -q '^prh: bus: refused: wrong token$' client.err || fail "[$who $how] not told the token is wrong: $(cat client.err)" ;;
    none) [ "$who" = other ] && ! grep -q "refused: a token is needed" client.err && fail "[$who $how] not told a token is needed" ;;
    missingfile) grep -q 'nothing.token: cannot read' client.err || fail "[$who $how] a missing token file not named" ;;
  esac
done <<'EOF'
me none 0
me env 0
me file 0
me wrongenv 2
me prefix 2
me longer 2
me spaced 0
me wrongfile 2
me missingfile 2
other none 2
other env 0
other file 0
other wrongenv 2
EOF
grep -qE "refused \(127\.0\.0\.1:[0-9]+\): wrong token" tcp.log || fail "a wrong token is not logged"

# prh dump, prh replay and prh node --bus send the token too; refused,
# they say so and exit 2.
printf '00 80 02 93 0C 00\n' >one.txt
timeout 10 "$PRH" replay "$addr" one.txt || fail "replay with the token exited $?"
PRH_BUS_TOKEN=wrong timeout 10 "$PRH" replay "$addr" one.txt 2>replay.err
[ $? = 2 ] && grep -q 'refused: wrong token' replay.err || fail "a refused replay: $(cat replay.err)"
PRH_BUS_TOKEN=wrong timeout 10 "$PRH" dump "$addr" 2>dump.err
[ $? = 2 ] && grep -q 'refused: wrong token' dump.err || fail "a refused dump: $(cat dump.err)"
PRH_BUS_TOKEN=wrong timeout 10 "$PRH" node --bus "$addr" --node 3 2>node.err
[ $? = 2 ] && grep -q '^prh node: bus: refused: wrong token' node.err || fail "a refused node: $(cat node.err)"
joined() { [ "$(grep -c ' joined' tcp.log)" -ge "$1" ]; }
n=$(grep -c ' joined' tcp.log)
"$PRH" node --bus "$addr" --token-file mine.token --node 3 2>node.err &
node=$!
pids+=("$node")
wait_for joined $((n + 1)) || fail "node 3 never joined"
timeout 10 "$PRH" dump "$addr" --count 2 >node3.txt &
dump=$!
wait_for joined $((n + 2)) || fail "the dump never joined"
timeout 10 "$PRH" send "$addr" '00 08 02 93 0A 00' || fail "send to node 3 failed"
wait $dump || fail "node 3 on the bus with --token-file gave no reply: $(cat node3.txt node.err)"
[ "$(sed -n '2s/^([0-9.]*) //p' node3.txt)" = "$(echo '00 08 02 93 0A 00' | "$PRH" node --node 3)" ] ||
  fail "no reply of node 3: $(cat node3.txt)"
stop_bus $bus_pid
wait $node || fail "node 3 exited $? as the bus stopped"
[ -e "$file" ] && fail "the token file outlived the bus"

# A token file of the bus's own: readable by others it is refused; private
# it is used (and no per-user file is written).
chmod 644 mine.token
"$PRH" bus --tcp 0 --token-file mine.token 2>open.err
[ $? = 2 ] && grep -q 'mine.token: is readable by group or others (mode 0644)' open.err ||
  fail "a token file others can read was taken: $(cat open.err)"
chmod 600 mine.token
start_bus own --tcp 0 --token-file mine.token
port=$(port_of own)
grep -qs "(token in mine.token)" own.err || fail "the bus does not name its token file"
[ -e "$XDG_RUNTIME_DIR/prh/tcp-$port.token" ] && fail "a per-user file was written beside --token-file"
PRH_BUS_TOKEN=$token timeout 10 "$PRH" send "127.0.0.1:$port" '00 80 02 93 0A 00' ||
  fail "the token of --token-file was not taken"
stop_bus $bus_pid

# A token folder open to others is refused; any address but the
# loopback's is taken with a warning.
mkdir -p open/prh
chmod 755 open/prh
XDG_RUNTIME_DIR=$work/open "$PRH" bus --tcp 0 2>folder.err
[ $? = 2 ] && grep -q "open/prh: refused as the token folder: open to group or others (mode 0755)" folder.err ||
  fail "a token folder open to others was used: $(cat folder.err)"
# A umask that takes even the owner's bits leaves the folder and the file
# usable, and private.
mkdir -m 700 strict
(umask 0277; XDG_RUNTIME_DIR=$work/strict exec "$PRH" bus --tcp 0) 2>strict.err &
b=$!
pids+=("$b")
wait_for grep -qs 'listening on\|prh bus: ' strict.err
f=$(sed -n 's/.*(token in \(.*\))$/\1/p' strict.err)
[ "$(stat -c %a strict/prh 2>/dev/null) $(stat -c %a "$f" 2>/dev/null)" = "700 600" ] ||
  fail "under umask 0277 the token folder and file are not 0700 and 0600: $(cat strict.err)"
kill -TERM $b
wait $b
start_bus wide --tcp 0.0.0.0:0
grep -q 'warning: tcp:0\.0\.0\.0:[0-9]* is reachable from other machines, guarded by its token only' wide.err ||
  fail "no warning for 0.0.0.0: $(cat wide.err)"
stop_bus $bus_pid
"$PRH" bus --tcp '[::1]:0' 2>loop6.err &
b=$!
pids+=("$b")
wait_for grep -qs 'listening on\|cannot listen' loop6.err
if grep -q 'listening on' loop6.err; then
  grep -q 'warning' loop6.err && fail "::1 was warned about as reachable"
  kill -TERM $b
fi
wait $b

[ $failures -eq 0 ] || exit 1
echo "bus access: all checks passed"
