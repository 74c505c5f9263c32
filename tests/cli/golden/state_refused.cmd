# State files of the wrong size or kind are refused and left as they are.
printf 'abc' > short.prm; $PRH node --state short.prm < /dev/null; echo "status $?"; od -An -c short.prm;
head -c 51 /dev/zero > long.prm; $PRH node --state long.prm < /dev/null; echo "status $?";
mkdir dir.prm; $PRH node --state dir.prm < /dev/null; echo "status $?"
