# The node's number and its DestMask screen; SetValPfl padded, its bounds
# in either order, as a node of this library stores and the decoder shows
# them; languages by name.
printf '00 20 02 93 00 00\n00 80 02 93 00 00 # for 7\n00 FF 01 7B 1E\n00 20 02 93 00 00\n' |
  $PRH node --node 5 --all; $PRH node --node 8 < /dev/null; echo "node 8 $?";
for order in low-first high-first; do
  $PRH build set-val-pfl --val 2 --fmt 0x41 --min -500 --max 2000 --unit % --name Sim \
    --bounds-order $order | $PRH node --decode; done;
$PRH build set-val-pfl --val 1 --bounds-order middle; echo "bad order $?";
$PRH build req-prm --prm 10 --lang de --long; $PRH build req-prm --prm 10 --lang English
