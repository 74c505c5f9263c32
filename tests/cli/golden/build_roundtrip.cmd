# Every builder's telegram, answered by the emulated node.
for args in \
  "req-prm --to 7 --from 3 --prm 10 --long --lang 1" \
  "req-prm-pfl --to 7 --from 3 --prm 14" \
  "edt-prm --to 7 --from 2 --prm 12 --value 9" \
  "edt-dflt --to 7 --from 6 --prm 11" \
  "set-prm --to 7 --from 5 --prm 12 --value 8" \
  "req-rst-dflt --to 7 --from 3 --prm 10" \
  "set-dflt --to 7 --from 1 --group 6 --and-below" \
  "req-val --to 7 --from 2 --val 3" \
  "req-val-pfl --to 7 --from 2 --val 3 --long" \
  "set-val-pfl --to 7 --from 4 --val 2 --lang 1 --fmt 2 --min -400 --max 3200 --unit '   mA' --name Signaltest" \
  "dat-set-req --to 7 --from 1 --data-set 9 --word 0xABCD" \
  "tx-dat-set --to 7 --from 1 --data-set 51 --hdr 01020304 --data 78797A" \
  "broadcast-val --from 7 --val 1 --value 0xABCD --status 1" \
  "init-database"; do
  echo "# prh build $args"
  eval "\$PRH build $args" | $PRH node --decode
done
