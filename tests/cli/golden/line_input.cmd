# Input lines: BOM, CR and CRLF line ends, NUL bytes, short telegrams,
# over-long lines, comments carried to replies, --all, DestMask filter.
printf '\357\273\27700 80 02 93 0A 00\r00 80 02 93 0B 00\r\n00 80 02 93 0C 00 # c\001d\n' | $PRH node;
printf '00 80 03 55 0C\n00 80 \000\n' | $PRH node; echo "short $?";
printf '00 80 03 55 0C\n' | $PRH node --pad; echo "padded $?";
head -c 70000 /dev/zero | tr '\0' '0' > long.txt; printf '\n00 80 02 93 0A 00\n' >> long.txt;
$PRH node long.txt; echo "long $?";
printf '00 04 02 93 0A 00\n00 80 04 07 03 00 01 00 # stored\n' | $PRH node --all;
printf '00 04 02 93 0A 00\n' | $PRH node --promiscuous;
printf '(1700000000.123456) 00 80 02 93 0A 00 # ts\n' | $PRH node;
printf '00 80 02 93 0A 00\n' | $PRH node --timestamp | sed -E 's/^[(][0-9]+[.][0-9]{6}[)] /(T) /';
printf '(5.5) 00 80 0E 4A 01 00 02 FE 70 0C 80 20 20 20 6D 41 81 9D # c\n' | $PRH decode --json
