#!/usr/bin/env bash
# Failed saves under injected faults (tests/faultshim, LD_PRELOAD): a reply
# never leaves before the store it announces is on the disk. For each
# failing call of a save the replies that wait on it are withheld (each
# named on standard error with its input line), the run exits 1, and the
# state file is the old one, or, when only the folder could not be flushed
# after the rename, the new one, saved again at the next wait before any
# reply leaves. A capture whose rename fails leaves the old file.
# Usage: faults.sh TOOL SHIM
set -u
. "$(dirname "$0")/lib.sh"
trap "" PIPE  # a node that dies early must not take the script with it
PRH=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")  # the tests change folders
SHIM=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
# The number of the call of FUNC on PATH in a trace, the first or the last.
call_on() {  # call_on TRACE FUNC PATH first|last
  awk -v f="$2" -v p="$3" '$1 == f && ($3 == p || $3 == "./" p) { print $2 }' "$1" |
    { if [ "$4" = first ]; then head -n 1; else tail -n 1; fi; }
}
fresh() {  # a state file with parameter 12 at 3 (not its default)
  rm -f s.prm s.prm.*
  printf '00 80 03 55 0C 00 03\n' | "$PRH" node --state s.prm >/dev/null 2>&1
}

store='00 80 03 55 0C 00 08'
read12='00 80 02 93 0C 00'
printf '%s\n%s\n' "$store" "$read12" >input.txt
fresh
PRH_FAULT_TRACE=trace.txt LD_PRELOAD=$SHIM "$PRH" node --state s.prm input.txt >/dev/null
check "the shim traces the save" grep -q '^rename 1 ' trace.txt
tmp=$work/s.prm.tmp

# FUNC  PATH (as traced)  ERRNO  message  parameter 12 afterwards
cases="
write  $tmp      ENOSPC  cannot_save:_No_space_left_on_device  3
fsync  $tmp      EIO     cannot_save:_Input/output_error       3
close  $tmp      EIO     cannot_save:_Input/output_error       3
rename s.prm.tmp EXDEV   cannot_save:_Invalid_cross-device     3
open   s.prm.tmp ENOSPC  cannot_create                         3
open   .         EMFILE  cannot_flush_the_folder:_Too_many     8
fsync  $work     EIO     cannot_flush_the_folder:_Input/output 8
"
while read -r func path errno message after; do
  [ -n "$func" ] || continue
  message=${message//_/ }
  n=$(call_on trace.txt "$func" "$path" last)
  [ -n "$n" ] || { check "$func on $path is traced" false; continue; }
  fresh
  PRH_FAULT=$func:$n:$errno LD_PRELOAD=$SHIM "$PRH" node --state s.prm input.txt >out.txt 2>err.txt
  status=$?
  what="$func #$n ($path) fails with $errno"
  check "$what: exit 1" [ $status = 1 ]
  check "$what: no reply on stdout" [ ! -s out.txt ]
  check "$what: says why" grep -q "^prh: s.prm: $message" err.txt
  # Not saved: the file is as it was; not yet saved: renamed, not flushed.
  [ "$after" = 8 ] && state="is not yet saved" || state="was not saved"
  check "$what: the store's reply is withheld" \
    grep -qx "prh: input.txt:1: reply withheld, the store $state: $store" err.txt
  check "$what: so is the reply after it" \
    grep -qx "prh: input.txt:2: reply withheld, the store $state: $read12" err.txt
  check "$what: parameter 12 is $after" [ "$(word12 s.prm)" = "$after" ]
  check "$what: no s.prm.tmp left" [ ! -e s.prm.tmp ]
done <<<"$cases"

# A one-off fault, then a request in the next block. The node waits for
# each block's report before the next request is written.
# FUNC  PATH  reply to the read in block 2 (parameter 12)  saves
cases="
rename s.prm.tmp  03  1
fsync  $work      08  2
"
while read -r func path value saves; do
  [ -n "$func" ] || continue
  n=$(call_on trace.txt "$func" "$path" last)
  fresh
  rm -f in out err trace2.txt
  mkfifo in
  PRH_FAULT=$func:$n PRH_FAULT_TRACE=trace2.txt LD_PRELOAD=$SHIM \
    "$PRH" node --state s.prm <in >out 2>err &
  pid=$!
  exec 3>in
  printf '%s\n' "$store" >&3
  for _ in $(seq 100); do grep -q withheld err && break; sleep 0.1; done
  printf '%s\n' "$read12" >&3
  exec 3>&-
  wait $pid
  status=$?
  what="one-off $func fault"
  check "$what: exit 1" [ $status = 1 ]
  check "$what: the store's reply withheld" grep -q "stdin:1: reply withheld" err
  check "$what: the next reply leaves, parameter 12 = 0x$value" \
    [ "$(cut -c 16-20 out)" = "00 $value" ]
  check "$what: $saves rename(s) of s.prm.tmp" \
    [ "$(grep -c '^rename [0-9]* s.prm.tmp' trace2.txt)" = "$saves" ]
  check "$what: the file holds parameter 12 = $((16#$value))" [ "$(word12 s.prm)" = "$((16#$value))" ]
done <<<"$cases"

# Every folder flush fails: the store is renamed into place but never
# known to last, so no reply leaves at all, in this block or a later one,
# and the save is made again while the node waits for input, once a
# second at least.
n=$(call_on trace.txt fsync "$work" last)  # the first save's folder flush; 25 saves (the shim reads 255 bytes of PRH_FAULT)
every=$(seq -s, "$n" "$n" $((n * 25)) | sed 's/\([0-9]*\)/fsync:\1/g')
fresh
rm -f in out err trace3.txt
mkfifo in
PRH_FAULT=$every PRH_FAULT_TRACE=trace3.txt LD_PRELOAD=$SHIM "$PRH" node --state s.prm <in >out 2>err &
pid=$!
exec 3>in
printf '%s\n' "$store" >&3
for _ in $(seq 100); do grep -q withheld err && break; sleep 0.1; done
sleep 2.2  # idle: the save is made again twice at least
renames=$(grep -c '^rename [0-9]* s.prm.tmp' trace3.txt)
printf '%s\n' "$read12" >&3
for _ in $(seq 100); do grep -q 'stdin:2' err && break; sleep 0.1; done
exec 3>&-
wait $pid
status=$?
what="every folder flush fails"
check "$what: exit 1" [ $status = 1 ]
check "$what: no reply at all" [ ! -s out ]
check "$what: the store's reply withheld" \
  grep -qx "prh: stdin:1: reply withheld, the store is not yet saved: $store" err
check "$what: the read in the next block withheld too" \
  grep -qx "prh: stdin:2: reply withheld, the store is not yet saved: $read12" err
check "$what: saved again while idle ($renames renames in 2 s)" [ "$renames" -ge 3 ]
check "$what: the failure named once" [ "$(grep -c 'cannot flush the folder' err)" = 1 ]

# A capture whose rename fails: the old file stays, the temporary goes.
if "$PRH" pcap -o /dev/null </dev/null 2>/dev/null; then
  printf 'old' >keep.pcap
  printf '00 80 02 93 0A 00\n' >t.txt
  PRH_FAULT=rename:1 LD_PRELOAD=$SHIM "$PRH" pcap -o keep.pcap t.txt 2>err.txt
  check "pcap rename fails: exit 1" [ $? = 1 ]
  check "pcap rename fails: keep.pcap as it was" [ "$(cat keep.pcap)" = old ]
  check "pcap rename fails: says so" grep -q '^prh: keep.pcap: cannot save' err.txt
  check "pcap rename fails: no temporary file left" [ -z "$(ls keep.pcap.tmp* 2>/dev/null)" ]
fi
exit $fail
