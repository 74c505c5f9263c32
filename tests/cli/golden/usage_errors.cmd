# Usage errors: each message and exit status 2; then --version.
$PRH; echo "status $?"; $PRH frobnicate; echo "status $?"; $PRH node --bogus; echo "status $?";
$PRH build req-prm; echo "status $?"; $PRH build set-prm --prm 300 --value 1; echo "status $?";
$PRH build tx-dat-set --to 1,2 --hdr 00000000; echo "status $?";
$PRH node no-such-file; echo "status $?"; $PRH --version
