# With --all every line that is or tries to be a telegram gets one line.
head -c 70000 /dev/zero | tr '\0' '0' > long.txt; printf '\n' >> long.txt;
printf '00 80 02 93 0A 00\nhello\n00 80 03 55 0C\n00 80 02 93 0A 0\n(abc) 00 80 02 93 0A 00\n# c\n\n@prm\n00 04 02 93 0A 00\n00 80 04 07 03 00 01 00\n' > in.txt;
cat in.txt long.txt | $PRH node --all; echo "all $?"; $PRH node --all --decode in.txt | grep -c '^#    ('; echo "decode $?"
