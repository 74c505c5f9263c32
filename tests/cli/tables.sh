#!/bin/sh
# Node descriptions through the tool: the built-in node's description, a
# node emulated from it answering as the built-in node does, a second
# description with its own state size, the check's report, the C source
# compiled and run, and names in the decoder's output.
# Usage: tables.sh TOOL SOURCE_DIR LIBRARY_DIR CC [CFLAGS]
set -u
PRH=$1
src=$2
lib=$3
cc=$4
cflags=${5:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/lib.sh"

"$PRH" tables --json >"$work/n.json"
check "prh tables --json is tables/builtin.json" cmp -s "$work/n.json" "$src/tables/builtin.json"
"$PRH" tables --json --tables "$src/tests/tables/second.json" >"$work/second.json"
"$PRH" tables --json --tables "$work/second.json" >"$work/again.json"
check "a description written back reads back the same" cmp -s "$work/second.json" "$work/again.json"

# Every fixture and a random session: the emulated description answers
# byte for byte as the built-in node.
awk 'BEGIN { srand(23); for (i = 0; i < 3000; i++) {
  split("0 72 80 120 128 136 144 152 184 208 248 8 16", c, " ");
  code = c[int(rand() * 13) + 1] + int(rand() * 8);
  line = sprintf("00 %02X 2E %02X", rand() < 0.8 ? 128 : int(rand() * 256), code);
  for (k = 0; k < 46; k++) line = line sprintf(" %02X", k < 2 ? int(rand() * 30) : int(rand() * 256));
  print line } }' >"$work/random.txt"
for f in "$src/tools/prh/session.txt" "$src/tests/cli/golden/decode.in" \
  "$src/tests/cli/golden/node_errors.in" "$work/random.txt"; do
  "$PRH" node --all --decode "$f" >"$work/a.out" 2>"$work/a.err"
  "$PRH" node --all --decode --tables "$work/n.json" "$f" >"$work/b.out" 2>"$work/b.err"
  check "node --tables n.json answers $(basename "$f") as the built-in node" \
    cmp -s "$work/a.out" "$work/b.out"
  check "and reports the same on $(basename "$f")" cmp -s "$work/a.err" "$work/b.err"
done
check "the random session got replies" test "$(grep -c '^[0-9A-F][0-9A-F] ' "$work/a.out")" -gt 1000

# The second description: node 5 by its own default, 30 parameter words
# in its state file; a built-in node's state file is refused.
printf '00 20 02 93 09 00\n00 20 03 53 14 00 29\n' |
  "$PRH" node --tables "$src/tests/tables/second.json" --state "$work/s.prm" >"$work/s.out"
check "the second node answers as node 5" grep -q '^00 08 11 15 09 00 27 0F 3C 00 0B 4E 33 39 ' "$work/s.out"
check "its state file holds 30 words" test "$(wc -c <"$work/s.prm")" -eq 60
"$PRH" node --state "$work/s.prm" </dev/null 2>"$work/refused.err"
check "the built-in node refuses it (exit 2)" test $? -eq 2
check "saying why" grep -q 'holds exactly 50 (25 parameter words)' "$work/refused.err"
# The directives take the description's values (five here), not the built-in four.
printf '@write 4 291 5\n@broadcast 4\n@write 5 1\n' |
  "$PRH" node --tables "$src/tests/tables/second.json" >"$work/vals.out" 2>"$work/vals.err"
check "@broadcast 4 on five values" grep -q '^00 .. 04 05 04 01 23 05' "$work/vals.out"
check "@write 5 refused by the description's range" grep -q '@write takes VAL (0..4)' "$work/vals.err"

# The check names every problem by its JSON path; exit 2.
sed -e 's/"txtNr": 14,/"txtNr": 99,/' -e 's/"unit": 5}/"unit": 9}/' "$work/second.json" \
  >"$work/bad.json"
"$PRH" tables --check "$work/bad.json" >"$work/check.out"
check "--check exits 2 on a bad description" test $? -eq 2
check "--check names the dangling text" grep -qx "$work/bad.json: params\[13\].txtNr: text 99 does not exist" "$work/check.out"
check "--check names the unit too large" grep -q 'texts\[[0-9]*\].unit: unit 9 does not exist' "$work/check.out"
echo '{"params": [' >"$work/broken.json"
"$PRH" tables --check "$work/broken.json" >"$work/broken.out"
check "--check refuses malformed JSON" grep -q 'malformed JSON' "$work/broken.out"
"$PRH" node --tables "$work/bad.json" </dev/null 2>/dev/null
check "node --tables refuses a bad description (exit 2)" test $? -eq 2
"$PRH" node --tables "$work/none.json" </dev/null 2>"$work/none.err"
check "a missing description is named once, with the reason" \
  grep -qx "prh: $work/none.json: cannot read: No such file or directory" "$work/none.err"

# C source for a firmware build: compiled, checked and compared with the
# built-in tables by a small host.
"$PRH" tables --c node7 >"$work/node7.c"
cat >"$work/main.c" <<'C'
#include <stdio.h>
#include <string.h>
#include "prh_tables.h"
extern const prh_tables node7;
int main(void) {
  const prh_tables *b = prh_tables_builtin();
  char why[128];
  if (prh_tables_check(&node7, why, sizeof why) != 0) { puts(why); return 1; }
  if (node7.paramCount != b->paramCount || node7.textCount != b->textCount) return 2;
  if (memcmp(node7.params, b->params, sizeof *b->params * b->paramCount) != 0) return 3;
  if (memcmp(node7.values, b->values, sizeof *b->values * b->valueCount) != 0) return 4;
  if (memcmp(node7.texts, b->texts, sizeof *b->texts * b->textCount) != 0) return 5;
  if (memcmp(node7.units, b->units, sizeof *b->units * b->unitCount) != 0) return 6;
  puts("same");
  return 0;
}
C
# shellcheck disable=SC2086
if "$cc" $cflags -std=c99 -Wall -Wextra -Werror -I"$src/include" -I"$lib/include" -I"$lib/generated" \
  "$work/main.c" "$work/node7.c" -L"$lib" -lprh -o "$work/host" 2>"$work/cc.err"; then
  check "the C source equals the built-in tables" test "$(LD_LIBRARY_PATH=$lib "$work/host")" = same
else
  cat "$work/cc.err" >&2
  check "the C source compiles" false
fi

# Names from a description in the decoder's output.
check "decode --tables names the parameter" test "$("$PRH" decode --tables "$src/tests/tables/second.json" '00 20 02 95 0A 00' | sed 's/.*prmName=//')" = '"N11 en"'

exit $fail
