# Timestamps: malformed ones are named as timestamps, in every command.
printf '(abc) 00 80 02 93 0A 00\n(-1.0) 00 80 02 93 0A 00\n(1.) 00 80 02 93 0A 00\n(.5) 00 80 02 93 0A 00\n(1.5 00 80 02 93 0A 00\n(1.2.3) 00\n(4294967296.5) 00 80 02 93 0A 00\n(1.1234567) 00 80 02 93 0A 00\n' > ts.txt;
$PRH node ts.txt; echo "node $?"; $PRH decode ts.txt > /dev/null; echo "decode $?"
