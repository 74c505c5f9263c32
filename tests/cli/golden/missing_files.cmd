# An argument of prh decode that is no telegram and names no file is a
# missing file (exit 2), reported as prh node reports one.
$PRH decode missing.txt; echo "decode $?"; $PRH node missing.txt < /dev/null; echo "node $?";
$PRH decode 00800293 'abc.txt' '0080 029'; echo "decode mixed $?";
$PRH decode '(1.5) 00 80 02 93 0A 00 # hi' '@prm'; echo "telegram and directive $?"
