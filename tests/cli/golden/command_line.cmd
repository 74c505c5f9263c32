# Command-line details: the program's name in messages, POSIXLY_CORRECT,
# help, suggestions, directive arguments.
$PRH node --bogus < /dev/null; POSIXLY_CORRECT=1 $PRH build req-prm --prm 10;
$PRH build req-prm --prm 1 --from 9; echo "from 9 $?"; $PRH build req-val --val 1 --name x;
echo "unused option $?"; $PRH build broadcast-val --val 1 --to 3; echo "broadcast to $?";
$PRH build set-dflt --group 5; echo "odd group $?"; $PRH build set-dflt --group 6 --and-below;
$PRH build req-prm --prm 1 --to 2-7; $PRH build req-prm --prm 1 --mask 0xFC;
$PRH build req-prm --prm 1 --to 1,3-4;
$PRH help | head -n 1; $PRH help build | head -n 1; $PRH nod; echo "typo $?";
printf '@prm extra\n' | $PRH node; echo "directive $?"
