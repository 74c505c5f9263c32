# The same telegrams as JSON objects.
$PRH decode --json < "$GOLDEN/decode.in"
