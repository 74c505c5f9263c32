# Timestamps in JSON: a number beside the text it was read from; leading
# zeros of the seconds dropped (JSON has none), the decimals kept as written.
printf '(5.5) 00 80 02 93 0A 00\n(007.250) 00 80 02 93 0A 00\n(0) 00 80 02 93 0A 00\n(0.000001) 00 80 02 93 0A 00\n(00) 00 80 02 93 0A 00\n(99999999999999999999.1234567) 00 80 02 93 0A 00\n00 80 02 93 0A 00\n' | $PRH decode --json | sed 's/,"from".*//'
