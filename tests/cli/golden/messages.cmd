# Messages: names escaped, one wording and column per error, help and
# suggestions everywhere.
# posix-only: control bytes in file names
$PRH node --state "$(printf 'no\033[2J/s.prm')" < /dev/null; echo "state $?";
printf '00 80\n' > "$(printf 'in\001.txt')"; $PRH node "$(printf 'in\001.txt')"; $PRH decode "$(printf 'in\001.txt')";
$PRH decode "$(printf 'gone\033.txt')"; echo "missing $?"; $PRH "$(printf 'x\033]0;')"; echo "command $?";
$PRH build req-prm --prm "$(printf '1\033')"; echo "value $?"; $PRH node "--$(printf '\033')"; echo "option $?";
$PRH decode --j=1; $PRH node --sta; $PRH node -x; $PRH node -s; $PRH pcap --rec=1 -o x.pcap < /dev/null;
head -c 70000 /dev/zero | tr '\0' '0' > long.txt; $PRH node long.txt; $PRH decode long.txt;
$PRH help help | head -n 1; $PRH build req-pr; echo "request $?"; $PRH build set-prn; $PRH hel; echo "command $?"
