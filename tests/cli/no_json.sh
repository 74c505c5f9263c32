#!/bin/sh
# A tool built without a JSON reader: every use of a node description ends
# with one message on standard error and exit status 2, nothing on standard
# output, no file left behind (the bus's socket, a node's state file).
# Usage: no_json.sh TOOL DESCRIPTION
set -u
PRH=$1
DESCRIPTION=$2
. "$(dirname "$0")/lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
json='prh: JSON node descriptions are not built in (nlohmann-json was missing at build time)'
c_source='prh: the tables as C source are not built in (they come with the JSON node descriptions; nlohmann-json was missing at build time)'

refused() {  # refused MESSAGE COMMAND...: exit 2, MESSAGE alone on stderr, no output
  message=$1
  shift
  printf '00 80 02 93 0A 00\n' | "$PRH" "$@" >out.txt 2>err.txt
  status=$?
  printf '%s\n' "$message" >want.txt
  check "prh $*: exit 2 (got $status)" [ "$status" = 2 ]
  check "prh $*: nothing on stdout" [ ! -s out.txt ]
  check "prh $*: one message ($(cat err.txt))" cmp -s err.txt want.txt
}
refused "$json" tables --check "$DESCRIPTION"
refused "$json" tables --tables "$DESCRIPTION"
refused "$json" tables --json
refused "$json" tables --json --tables "$DESCRIPTION"
refused "$c_source" tables --c name
refused "$json" node --tables "$DESCRIPTION" --state s.prm
check "node --tables: no state file made" [ ! -e s.prm ]
refused "$json" decode --tables "$DESCRIPTION"
refused "$json" bus --socket bus.sock --node 3 --node "7:$DESCRIPTION"
check "bus --node 7:FILE: no socket left" [ ! -e bus.sock ]
# Without a description every command works as ever.
"$PRH" tables >tables.txt
check "prh tables still shows the built-in tables" grep -q '^Parameters$' tables.txt
exit $fail
