# --to takes nodes (decimal or 0x hex, lists, ranges); --mask a raw mask.
for to in 7 0x7 0x2-0x7 0,0x3 1,3-4 0-7; do $PRH build req-prm --prm 1 --to $to; done;
for mask in 0xFC 252 0 0x80; do $PRH build req-prm --prm 1 --mask $mask; done;
$PRH build tx-dat-set --mask 0x08 --hdr 00000000; $PRH build req-prm --prm 1 --to 252; echo "to 252 $?";
$PRH build req-prm --prm 1 --to 0xFC; echo "to 0xFC $?"; $PRH build req-prm --prm 1 --mask 256; echo "mask 256 $?";
$PRH build req-prm --prm 1 --to 1 --mask 2; echo "both $?"; $PRH build broadcast-val --val 1 --mask 4; echo "broadcast $?";
$PRH build tx-dat-set --mask 0x0C --hdr 00000000; echo "two nodes $?"
