#!/bin/bash
# Every command by every spelling prh prints: the decoder's (ReqPrm), the
# tool's (req-prm) and the bindings' constants (REQ_PRM), plus a few the
# rule makes equal (case, '-' and '_' do not count). prh build composes the
# same telegram whichever names its request and refuses a reply by name;
# prh dump --command takes each name and, on a bus, shows that command's
# telegrams alone; a misspelling gets the nearest name, in its own spelling.
# Usage: command_names.sh TOOL [bus]   (bus: also dump from a bus on a
# UNIX-domain socket)
set -u
PRH=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
with_bus=${2:-}
. "$(dirname "$0")/bus_lib.sh"
work=$(mktemp -d)
cd "$work" || exit 1

# name in the table, the tool's, the constant's, the code, and for the
# requests prh build composes the options they need ("-": a reply).
commands='
BroadcastVal broadcast-val BROADCAST_VAL 00 --val_2
ValPflRpl    val-pfl-rpl   VAL_PFL_RPL   08 -
PrmRpl       prm-rpl       PRM_RPL       10 -
PrmPflRpl    prm-pfl-rpl   PRM_PFL_RPL   18 -
TxDatSet     tx-dat-set    TX_DAT_SET    28 --to_3_--hdr_01020304
SetValPfl    set-val-pfl   SET_VAL_PFL   48 --val_2
SetPrm       set-prm       SET_PRM       50 --prm_10_--value_3
SetDflt      set-dflt      SET_DFLT      78 --group_2
ReqVal       req-val       REQ_VAL       80 --val_2
ReqValPfl    req-val-pfl   REQ_VAL_PFL   88 --val_2
ReqPrm       req-prm       REQ_PRM       90 --prm_10
ReqPrmPfl    req-prm-pfl   REQ_PRM_PFL   98 --prm_10
DatSetReq    dat-set-req   DAT_SET_REQ   A8 --data-set_4
ReqRstDflt   req-rst-dflt  REQ_RST_DFLT  B8 --prm_10
EdtPrm       edt-prm       EDT_PRM       D0 --prm_10_--value_3
EdtDflt      edt-dflt      EDT_DFLT      F8 --prm_10
'
# Spellings the rule takes beside the printed ones.
others() { echo "$1" | tr 'A-Z' 'a-z'; echo "_$3-" | tr 'A-Z' 'a-z'; echo "$2" | sed 's/-/_/g'; }

while read -r camel kebab upper code opts; do
  [ -n "$camel" ] || continue
  spellings="$camel $kebab $upper $(others "$camel" "$kebab" "$upper" | tr '\n' ' ')"
  if [ "$opts" = - ]; then
    for n in $spellings; do
      "$PRH" build "$n" >out.txt 2>err.txt
      [ $? -eq 2 ] && [ ! -s out.txt ] && grep -qs "'$n' is a reply" err.txt ||
        fail "build $n: a reply not refused as one: $(cat out.txt err.txt)"
    done
  else
    # shellcheck disable=SC2086
    want=$("$PRH" build "$kebab" ${opts//_/ }) || fail "build $kebab ${opts//_/ } exited $?"
    cmd_node=$(echo "$want" | cut -d' ' -f4)
    [ $((0x$cmd_node & 0xF8)) -eq $((0x$code)) ] || fail "build $kebab built code $cmd_node, not $code"
    for n in $spellings; do
      # shellcheck disable=SC2086
      got=$("$PRH" build "$n" ${opts//_/ } 2>&1) || fail "build $n exited $?: $got"
      [ "$got" = "$want" ] || fail "build $n gave '$got', build $kebab '$want'"
    done
  fi
  # dump reads its options before it connects: a name it refuses is
  # refused with no bus at all.
  for n in $spellings; do
    "$PRH" dump no-bus.sock --command "$n" --count 1 2>err.txt
    grep -qs "unknown command" err.txt && fail "dump --command $n refused: $(cat err.txt)"
  done
done <<<"$commands"

# A misspelling: the nearest name, in the spelling it was given in. A name
# no command is near gets no guess.
while read -r asked want; do
  [ -n "$asked" ] || continue
  "$PRH" build "$asked" --prm 10 >out.txt 2>err.txt
  [ $? -eq 2 ] && [ ! -s out.txt ] || fail "build $asked was not refused"
  if [ "$want" = - ]; then
    grep -qs "did you mean" err.txt && fail "build $asked: a guess for a name far from all: $(cat err.txt)"
  else
    grep -qs "unknown request '$asked' - did you mean '$want'?" err.txt ||
      fail "build $asked: $(cat err.txt)"
  fi
  "$PRH" dump no-bus.sock --command "$asked" 2>err.txt
  [ $? -eq 2 ] || fail "dump --command $asked was not refused"
  if [ "$want" = - ]; then
    grep -qs "did you mean" err.txt && fail "dump $asked: a guess for a name far from all: $(cat err.txt)"
  else
    grep -qs "prh dump: unknown command '$asked' - did you mean '$want'?" err.txt ||
      fail "dump --command $asked: $(cat err.txt)"
  fi
done <<'EOF'
req-prn      req-prm
ReqPrn       ReqPrm
REQ_PRN      REQ_PRM
edt-dlft     edt-dflt
ReqRstDlft   ReqRstDflt
SET_VAL_PFLL SET_VAL_PFL
frobnicate   -
xyzzy        -
EOF
# The names the tool refuses are the names the rule refuses: a blank or a
# dot is no separator.
for n in "Req Prm" "Req.Prm" "ReqPrm " "0x90"; do
  "$PRH" dump no-bus.sock --command "$n" 2>err.txt
  [ $? -eq 2 ] && grep -qs "unknown command" err.txt || fail "dump --command '$n' was taken"
done

if [ "$with_bus" = bus ]; then
  # One dump per spelling, all on one bus with no node on it; then one
  # telegram of each command, BroadcastVal first. Each dump must show its
  # own command's telegram: a filter that let everything through would
  # show BroadcastVal, one that let nothing through would time out.
  "$PRH" bus --socket names.sock --log names.log 2>names.err &
  pids+=($!)
  bus=$!
  wait_for grep -qs 'listening on' names.err || fail "the bus never listened: $(cat names.err)"
  dumps=()
  count=0
  while read -r camel kebab upper code opts; do
    [ -n "$camel" ] || continue
    for n in $camel $kebab $upper; do
      timeout 20 "$PRH" dump names.sock --count 1 --command "$n" >"dump.$n" 2>"dump.$n.err" &
      dumps+=($!)
      count=$((count + 1))
    done
    printf '00 80 00 %02X\n' $((0x$code | 7)) >>each.txt
  done <<<"$commands"
  wait_for grep -qs "^# $count joined" names.log || fail "the $count dumps never joined"
  timeout 20 "$PRH" send names.sock each.txt || fail "send exited $?"
  for p in "${dumps[@]}"; do wait "$p" || fail "a dump exited $?"; done
  while read -r camel kebab upper code opts; do
    [ -n "$camel" ] || continue
    want=$(printf '00 80 00 %02X' $((0x$code | 7)))
    for n in $camel $kebab $upper; do
      got=$(sed 's/^([0-9.]*) //' "dump.$n")
      [ "$got" = "$want" ] || fail "dump --command $n showed '$got', not '$want' $(cat "dump.$n.err")"
    done
  done <<<"$commands"
  kill -TERM "$bus" 2>/dev/null
  wait "$bus"
fi

[ $failures = 0 ] && echo "every spelling of every command taken, each misspelling answered"
exit $((failures != 0))
