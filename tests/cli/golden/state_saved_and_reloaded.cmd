# The state file: written by one node (its bytes and its mode), read by the next.
# posix-only: prints the file's Unix mode
printf '00 80 03 55 0C 00 08\n00 80 03 55 00 00 05\n00 A0 02 93 0C 00\n' | $PRH node --state s.prm &&
od -An -tx1 s.prm && stat -c %a s.prm &&
printf '@prm\n00 20 02 93 0C 00\n' | $PRH node --state s.prm
