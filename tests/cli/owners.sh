#!/usr/bin/env bash
# A state file of another user in a shared folder: a save by root keeps its
# owner, group and mode, so its owner can go on using it; a file that user
# leaves at FILE.tmp is neither removed nor written, nor is a link that user
# plants there while root's node runs. Needs root and setpriv (util-linux)
# to act as the second user (uid 54321, no account needed); skipped (77)
# otherwise.
# Usage: owners.sh TOOL
set -u
. "$(dirname "$0")/lib.sh"
trap "" PIPE  # a node that dies early must not take the script with it
PRH=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")  # the tests change folders
[ "$(id -u)" = 0 ] || { echo "not root: no second user to act as"; exit 77; }
command -v setpriv >/dev/null 2>&1 || { echo "setpriv not installed"; exit 77; }
user=54321
group=54322
as_user() { setpriv --reuid=$user --regid=$group --clear-groups -- "$@"; }
as_user true 2>/dev/null || { echo "setpriv cannot switch users here"; exit 77; }
work=$(mktemp -d)
trap 'exec 3>&- 2>/dev/null; kill $pid 2>/dev/null; rm -rf "$work"' EXIT
chmod 755 "$work"
cd "$work" || exit 1
pid=
mkdir shared
chmod 1777 shared
printf '00 80 03 55 0C 00 03\n' | "$PRH" node --state ref.prm >/dev/null 2>&1
cp ref.prm shared/s.prm
chown $user:$group shared/s.prm
chmod 664 shared/s.prm
as_user "$PRH" node --state shared/s.prm </dev/null
check "the owner can use the file" [ $? = 0 ]
rm -f shared/s.prm.lock

printf '00 80 03 55 0C 00 08\n' | "$PRH" node --state shared/s.prm >/dev/null
check "root's store is saved" [ "$(word12 shared/s.prm)" = 8 ]
check "root's save keeps owner, group and mode" \
  [ "$(stat -c '%u:%g %a' shared/s.prm)" = "$user:$group 664" ]
printf '00 80 03 55 0C 00 09\n' | as_user "$PRH" node --state shared/s.prm >/dev/null
check "the owner can still store" [ $? = 0 ] && [ "$(word12 shared/s.prm)" = 9 ]

# The other user's file at FILE.tmp stays as it is.
as_user sh -c 'printf mine > shared/s.prm.tmp'
printf '00 80 03 55 0C 00 07\n' | "$PRH" node --state shared/s.prm >/dev/null 2>err.txt
check "another user's s.prm.tmp: refused (exit 2)" [ $? = 2 ]
check "another user's s.prm.tmp: named" grep -q 's.prm.tmp is in the way' err.txt
check "another user's s.prm.tmp: kept" [ "$(cat shared/s.prm.tmp)" = mine ]
rm -f shared/s.prm.tmp

# A link that user plants at FILE.tmp after root's node has started.
printf 'secret' >victim
chmod 600 victim
rm -f in out err
mkfifo in
"$PRH" node --state shared/s.prm <in >out 2>err &
pid=$!
exec 3>in
printf '00 80 02 93 0C 00\n' >&3
for _ in $(seq 100); do [ -s out ] && break; sleep 0.1; done
as_user ln -s "$work/victim" shared/s.prm.tmp
printf '00 80 03 55 0C 00 08\n' >&3
exec 3>&-
wait $pid
status=$?
pid=
check "a planted link: the save fails (exit 1)" [ $status = 1 ]
check "a planted link: its target untouched" [ "$(cat victim)" = secret ]
check "a planted link: its target's mode untouched" [ "$(stat -c '%u %a' victim)" = "0 600" ]
check "a planted link: s.prm still the owner's" [ "$(stat -c '%u:%g %a' shared/s.prm)" = "$user:$group 664" ]
check "a planted link: the store's reply withheld" grep -q 'reply withheld' err
exit $fail
