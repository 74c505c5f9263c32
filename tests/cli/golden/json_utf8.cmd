# JSON strings are valid UTF-8: bytes that are not become \u00XX.
printf '00 80 02 93 0A 00 # \303\050 ok \303\251 \355\240\200 \300\257 \364\220\200\200 \377 \342\202\254\n' | $PRH decode --json;
printf '00 80 02 93 0A 00 # \342\202\n' | $PRH decode --json
