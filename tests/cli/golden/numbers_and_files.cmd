# Numbers are decimal or 0x hex, never octal; prh decode reads files.
$PRH build set-prm --prm 010 --value 0777; $PRH build req-prm --prm 09;
$PRH build req-prm --prm 0x0A; printf '@write 0 010\n@values\n' | $PRH node --decode;
printf '00 80 02 93 0A 00\n@prm\n' > in.txt; $PRH decode in.txt; echo "decode file $?";
printf '00 80 03 55 0C\n' | $PRH decode -; echo "decode short $?"
