# '--' ends the options and nothing else, for every command.
printf '00 80 02 93 0A 00\n' > in.txt; $PRH decode -- in.txt; echo "decode $?";
$PRH node -- in.txt < /dev/null; echo "node $?"; $PRH node --all -- - < in.txt; echo "node - $?";
$PRH build --prm 1 -- req-prm; echo "build $?"; $PRH decode -- --json; echo "not an option $?"
