# The decoder on standard input (decode.in): one telegram of every command,
# then codes nobody assigned and telegrams shorter than their PayloadLen.
$PRH decode
