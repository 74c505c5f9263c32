#!/bin/sh
# UTF-8 in arguments and file names, whatever the console's code page: a
# file read by its UTF-8 name, a state file created under it, and messages
# that show it as given.
# Usage: utf8_names.sh TOOL
set -u
PRH=$1
. "$(dirname "$0")/lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
input=$(printf 'caf\303\251.txt')
state=$(printf '\316\261\316\262.prm')
printf '00 80 02 93 0A 00\n' >"$input"
out=$("$PRH" decode "$input")
check "decode reads $input" [ "$out" = "00 80 02 93 0A 00  # ReqPrm from=3 to=7 prm=10 sel=0x00(short,English)" ]
printf '00 80 03 55 0C 00 08\n' | "$PRH" node --state "$state" >/dev/null 2>err.txt
check "state file created as $state" [ -f "$state" ]
check "its name in the message as given" grep -qx "prh: $state: not found; starting from the defaults" err.txt
"$PRH" decode "$(printf 'gone\303\251.txt')" 2>err.txt
check "a missing file named as given" grep -qx "$(printf 'prh: gone\303\251.txt: cannot read: No such file or directory')" err.txt
exit $fail
