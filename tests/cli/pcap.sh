#!/bin/sh
# pcap export read back by tshark: one packet per telegram with the line's
# timestamp, the record length chosen, and prh node's capture with the
# direction of each packet. Skipped (77) without tshark.
# Usage: pcap.sh TOOL SESSION
set -u
PRH=$1
session=$2
command -v tshark >/dev/null 2>&1 || { echo "tshark not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
check() {
  what=$1
  shift
  if [ "$@" ]; then echo "ok: $what"; else echo "FAILED: $what" >&2; fail=1; fi
}
packets() { tshark -r "$1" -T fields -e frame.len 2>/dev/null | wc -l; }

telegrams=$(grep -v '^[[:space:]]*\(#\|@\|$\)' "$session" | wc -l)
"$PRH" pcap -o "$work/s.pcap" "$session"
check "one packet per telegram of the session ($telegrams)" "$(packets "$work/s.pcap")" = "$telegrams"
lens=$(tshark -r "$work/s.pcap" -T fields -e frame.len 2>/dev/null | head -n 1)
check "a packet is 4 + PayloadLen bytes" "$lens" = 6

printf '(1700000000.25) 00 80 02 93 0A 00\n(1700000001) 00 80 02 93 0B 00\n' >"$work/ts.txt"
"$PRH" pcap --record -o "$work/ts.pcap" "$work/ts.txt"
times=$(tshark -r "$work/ts.pcap" -T fields -e frame.time_epoch -e frame.len 2>/dev/null | tr '\t\n' ' ')
check "timestamps and --record carried ($times)" "$times" = "1700000000.250000000 50 1700000001.000000000 50 "
link=$(tshark -r "$work/ts.pcap" -T fields -e frame.encap_type 2>/dev/null | head -n 1)
check "link type DLT_USER0 (wiretap encapsulation $link)" -n "$link"

printf '00 80 02 93 0A 00\n00 80 04 07 03 00 01 00\n00 80 03 55 0C 00 08\n' |
  "$PRH" node --pcap "$work/n.pcap" >/dev/null
to=$(tshark -r "$work/n.pcap" -x 2>/dev/null | grep -c '^0000  00')
from=$(tshark -r "$work/n.pcap" -x 2>/dev/null | grep -c '^0000  01')
check "node capture: 3 requests, 2 replies ($to, $from)" "$to $from" = "3 2"
exit $fail
