#!/bin/sh
# The state file where the POSIX transcripts cannot follow (under wine):
# a value stored survives a restart, a second node on the same file is
# refused while the first runs, a read-only file, a folder and a file with
# a second name are refused, and a temporary file left by a killed node is
# gone after the next save.
# Runs on POSIX too, where it must hold all the same.
# A node of a description (DESCRIPTION, an absolute path) keeps its own
# count of words.
# Usage: state_files.sh TOOL [DESCRIPTION]
set -u
PRH=$1
DESCRIPTION=${2:-}
. "$(dirname "$0")/lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
word() { od -An -tu2 -j$(($1 * 2)) -N2 "$2" | tr -d ' '; }

# SetPrm 12 = 8 from node 2, then a restart that stores parameter 13: the
# second save writes what the first left, so 12 is still 8.
printf '00 80 03 55 0C 00 08\n' | "$PRH" node --state s.prm >/dev/null
check "stored: 50 bytes" [ "$(wc -c <s.prm)" -eq 50 ]
check "stored: parameter 12 is 8" [ "$(word 12 s.prm)" = 8 ]
printf '00 80 03 55 0D 00 03\n' | "$PRH" node --state s.prm >/dev/null
check "after a restart: parameter 12 still 8" [ "$(word 12 s.prm)" = 8 ]
check "after a restart: parameter 13 is 3" [ "$(word 13 s.prm)" = 3 ]
reply=$(printf '00 80 02 93 0C 00\n' | "$PRH" node --decode --state s.prm | grep -o ' value=[^ ]*')
check "a third run answers with 8 ($reply)" [ "$reply" = " value=8(0x0008)" ]

# One node per file, for as long as it runs.
(sleep 4 | "$PRH" node --state s.prm >/dev/null) &
sleep 2
"$PRH" node --state s.prm </dev/null 2>err.txt
status=$?
wait
check "second node: exit 2 ($status)" [ "$status" = 2 ]
check "second node: says why" grep -q 'in use by another prh node' err.txt
printf '00 80 03 55 0C 00 09\n' | "$PRH" node --state s.prm >/dev/null
check "once the first ended: taken again" [ "$(word 12 s.prm)" = 9 ]

# Refusals.
: >ro.prm
chmod 444 ro.prm
"$PRH" node --state ro.prm </dev/null 2>err.txt
check "read-only: exit 2" [ $? = 2 ]
check "read-only: says why" grep -q 'ro.prm: not writable' err.txt
mkdir dir.prm
"$PRH" node --state dir.prm </dev/null 2>err.txt
check "folder: exit 2" [ $? = 2 ]
check "folder: says why" grep -q 'dir.prm: is a folder' err.txt
# A second name (a hard link) is refused on either name, and that is what
# is said even while a node that started before the link holds the lock.
ln s.prm hard.prm
"$PRH" node --state hard.prm </dev/null 2>err.txt
check "hard link: exit 2" [ $? = 2 ]
check "hard link: says why" grep -q 'hard.prm: has 2 names (hard links)' err.txt
rm hard.prm
(sleep 4 | "$PRH" node --state s.prm >/dev/null) &
sleep 2
ln s.prm hard.prm
"$PRH" node --state s.prm </dev/null 2>err.txt
status=$?
wait
rm hard.prm
check "hard link while locked: exit 2 ($status)" [ "$status" = 2 ]
check "hard link while locked: names the links" grep -q 's.prm: has 2 names (hard links)' err.txt

# A temporary file a killed node left is removed, and the save goes on.
: >s.prm.tmp
printf '00 80 03 55 0C 00 07\n' | "$PRH" node --state s.prm >/dev/null
check "stale temporary file gone" [ ! -e s.prm.tmp ]
check "saved past it: parameter 12 is 7" [ "$(word 12 s.prm)" = 7 ]
# A description's node (node 5, 30 parameters) keeps 30 words.
if [ -n "$DESCRIPTION" ]; then
  printf '00 20 03 55 0C 00 08\n' | "$PRH" node --tables "$DESCRIPTION" --state d.prm >/dev/null
  check "description: 60 bytes" [ "$(wc -c <d.prm)" -eq 60 ]
  reply=$(printf '00 20 02 93 0C 00\n' | "$PRH" node --decode --tables "$DESCRIPTION" --state d.prm |
    grep -o ' value=[^ ]*')
  check "description: a restart answers with 8 ($reply)" [ "$reply" = " value=8(0x0008)" ]
  head -c 50 d.prm >short.prm
  "$PRH" node --tables "$DESCRIPTION" --state short.prm </dev/null 2>err.txt
  check "description: 50 bytes refused" grep -q 'holds exactly 60 (30 parameter words)' err.txt
fi
exit $fail
