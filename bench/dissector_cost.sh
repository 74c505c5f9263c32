#!/bin/sh
# What the Wireshark dissector costs per packet: tshark over a capture of
# COUNT telegrams (the throughput mix of requests and the node's replies to
# them), with -V (every packet's tree printed) and without (one summary line
# each), with the dissector and without it (the packets then show as raw
# data). Best of three wall times; with a second dissector file (e.g. the
# one of an earlier commit) it times that one too.
# Usage: bench/dissector_cost.sh BUILD_DIR [COUNT] [OTHER_LUA]
set -eu
build=$1
count=${2:-100000}
other=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
lua=$here/../tools/wireshark/prh.lua
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
half=$((count / 2))
awk -v n="$half" 'BEGIN {
  split("00 80 02 93 0C 00|00 80 02 95 0A 81|00 80 02 9B 0E 00|00 80 01 82 03|" \
        "00 80 02 8A 01 81|00 80 03 D2 0C 00 09|00 FC 04 07 01 AB CD 01|00 80 01 FE 0B", t, "|")
  for (i = 0; i < n; ++i) print t[i % 8 + 1]
}' >"$work/req.txt"
"$build/bin/prh" node "$work/req.txt" >"$work/rpl.txt"
head -n "$half" "$work/rpl.txt" | cat "$work/req.txt" - >"$work/all.txt"
"$build/bin/prh" pcap -o "$work/bus.pcap" "$work/all.txt"
packets=$(($(wc -l <"$work/all.txt")))

time3() {
  b=""
  for i in 1 2 3; do
    s=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    e=$(date +%s.%N)
    b=$(echo "$s $e $b" | awk '{t = $2 - $1; if ($3 == "" || t < $3) print t; else print $3}')
  done
  echo "$b"
}
row() {  # label, seconds with, seconds without
  echo "$1 $2 $3 $packets" |
    awk '{printf "%-28s %8.3f s  %8.3f s without  %6.1f us per packet for the dissector\n",
          $1, $2, $3, ($2 - $3) / $4 * 1e6}'
}
none_v=$(time3 tshark -r "$work/bus.pcap" -V)
none=$(time3 tshark -r "$work/bus.pcap")
echo "packets: $packets"
row "-V,this-dissector" "$(time3 tshark -X lua_script:"$lua" -r "$work/bus.pcap" -V)" "$none_v"
row "summary,this-dissector" "$(time3 tshark -X lua_script:"$lua" -r "$work/bus.pcap")" "$none"
if [ -n "$other" ]; then
  row "-V,$(basename "$other")" "$(time3 tshark -X lua_script:"$other" -r "$work/bus.pcap" -V)" \
    "$none_v"
  row "summary,$(basename "$other")" "$(time3 tshark -X lua_script:"$other" -r "$work/bus.pcap")" \
    "$none"
fi
