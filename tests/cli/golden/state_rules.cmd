# The state file: refused when it cannot be used, locked while a node runs,
# followed through a symlink.
# posix-only: read-only by mode, FIFOs and symlinks
: > ro.prm; chmod 444 ro.prm; $PRH node --state ro.prm < /dev/null; echo "read-only $?";
mkfifo fifo.prm; $PRH node --state fifo.prm < /dev/null; echo "fifo $?";
$PRH node --state '' < /dev/null; echo "empty name $?";
$PRH node --state no/such/folder.prm < /dev/null; echo "no folder $?";
printf '00 80 03 55 0C 00 08\n' | $PRH node --state new.prm > /dev/null; echo "new $?";
mkdir real; ln -s real/t.prm link.prm;
printf '00 80 03 55 0C 00 09\n' | $PRH node --state link.prm > /dev/null; echo "via link $?";
test -L link.prm && od -An -tu2 -j24 -N2 real/t.prm;
(sleep 1 | $PRH node --state new.prm > /dev/null) & sleep 0.3;
$PRH node --state new.prm < /dev/null; echo "second node $?"; wait;
: > new.prm.tmp; printf '00 80 03 55 0C 00 07\n' | $PRH node --state new.prm > /dev/null;
test -e new.prm.tmp; echo "leftover tmp present $?"; od -An -tu2 -j24 -N2 new.prm
