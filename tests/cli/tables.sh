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

# Descriptions a node takes whose fields disagree in meaning: the check
# prints the library's review findings by JSON path, exit 1; the node still
# answers from them. Each case edits lines of the built-in description
# (parameter n on line 7+n, value v on 34+v, text t on 40+t), then gives
# the number of findings and one of them.
"$PRH" tables --check "$src/tables/builtin.json" >"$work/r.out"
check "--check finds nothing in the built-in description (exit 0)" test $? -eq 0
check "and calls it sound" grep -qx "$src/tables/builtin.json: the tables are sound (25 parameters, 4 values, 42 texts, 5 units)" "$work/r.out"
while IFS='|' read -r name edit count expected; do
  sed -e "$edit" "$src/tables/builtin.json" >"$work/r.json"
  "$PRH" tables --check "$work/r.json" >"$work/r.out" 2>"$work/r.err"
  status=$?
  check "review: $name (exit 1)" test $status -eq 1
  check "review: $name: $count findings" test "$(wc -l <"$work/r.out")" -eq "$count"
  check "review: $name: $expected" grep -qxF "$work/r.json: $expected" "$work/r.out"
  check "review: $name: nothing on stderr" test ! -s "$work/r.err"
  "$PRH" node --tables "$work/r.json" </dev/null >/dev/null 2>&1
  check "review: $name: node --tables takes it" test $? -eq 0
done <<'CASES'
an option default outside its range|20s/"dflt": 12/"dflt": 99/|1|params[13].dflt: default 99 lies outside the range 11..13
a plain default below its range|9s/"dflt": 24/"dflt": 3/|1|params[2].dflt: default 3 lies outside the range 7..254
an empty plain range|11s/"min": 8/"min": 300/|1|params[4].min: the range 300..263 is empty
a unit parameter that is no selection list|20s/"flags": 10/"flags": 2/|5|values[1].unitPrmNr: parameter 13 is not a selection list (flags 0x02)
a unit parameter whose values name no unit|52,53s/"unit": [12]}/"unit": 0}/|5|params[14].unitPrmNr: the values 11..13 of parameter 13 name no unit
the node number in a selection list|2s/"nodeNumberPrm": 0/"nodeNumberPrm": 10/|1|nodeNumberPrm: parameter 10 is a selection list (flags 0x0E), not a node number
a value source in a selection list|37s/"srcValPrmNr": 22/"srcValPrmNr": 23/|1|values[3].srcValPrmNr: parameter 23 is a selection list (flags 0x0E), not a value number
a password in a selection list|5s/"firstPasswordPrm": 18/"firstPasswordPrm": 21/|2|firstPasswordPrm: parameter 23 is a selection list (flags 0x0E), not a password
CASES
# The node answers with the default the review finds out of range.
sed -e '20s/"dflt": 12/"dflt": 99/' "$src/tables/builtin.json" >"$work/r.json"
check "a node on it answers with default 99" test "$(printf '00 80 02 93 0D 00\n' |
  "$PRH" node --tables "$work/r.json")" = "00 08 07 17 0D 00 63 00 63 00 00"
# A description the library refuses: its problems only, exit 2, even when
# the review would find something too; a selection list's range naming
# texts that do not exist is one of them.
sed -e '10s/"max": 41/"max": 45/' -e '9s/"dflt": 24/"dflt": 3/' "$src/tables/builtin.json" >"$work/r.json"
"$PRH" tables --check "$work/r.json" >"$work/r.out"
check "--check exits 2 on options beyond the texts" test $? -eq 2
check "naming the option text alone" test "$(cat "$work/r.out")" = "$work/r.json: params[3].max: option text 45 does not exist"

# Descriptions the JSON itself refuses, each with its message: malformed
# text at its line and column, numbers beyond a double's range, keys twice
# (with both positions), a NUL and what follows it, nesting, the size limit
# (by a file's size, and on a pipe after reading one byte past it). Every
# command that reads a description refuses them alike, exit 2, no abort.
printf '{"params": [\n' >"$work/j-broken.json"
printf '[1e400]' >"$work/j-huge.json"
printf '{"nodeNumberPrm": 0,\n "params": [{"ident": 1, "min": -1e400}]}' >"$work/j-tiny.json"
printf '{"params": [],\n "params": []}' >"$work/j-dup.json"
printf '{"params": [{"ident": 1, "txtNr": 2, "ident": 3}]}' >"$work/j-dupin.json"
printf '{}\000garbage' >"$work/j-nul.json"
printf '{} x' >"$work/j-after.json"
printf '{"params": [1, {"a": 2}]}' >"$work/j-entry.json"
awk 'BEGIN { s = "["; for (i = 0; i < 17; i++) s = s s; print s }' >"$work/j-deep.json"
head -c 16777217 /dev/zero | tr '\000' ' ' >"$work/j-large.json"
while IFS='|' read -r name expected; do
  "$PRH" tables --check "$work/j-$name.json" >"$work/j.out"
  status=$?
  check "--check refuses j-$name.json (exit 2)" test $status -eq 2
  check "saying: $expected" grep -qxF "$work/j-$name.json: $expected" "$work/j.out"
  "$PRH" node --tables "$work/j-$name.json" </dev/null 2>"$work/j.err"
  status=$?
  check "node --tables refuses j-$name.json alike (exit 2)" \
    grep -qxF "prh: $work/j-$name.json: $expected" "$work/j.err"
  check "node exits 2 on j-$name.json" test $status -eq 2
  "$PRH" decode --tables "$work/j-$name.json" '00 80 02 93 0A 00' >/dev/null 2>"$work/j.err"
  status=$?
  check "decode --tables refuses j-$name.json alike (exit $status)" \
    sh -c 'test "$1" -eq 2 && grep -qxF "$2" "$3"' - $status "prh: $work/j-$name.json: $expected" "$work/j.err"
done <<'CASES'
broken|malformed JSON at line 2, column 1: syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal
huge|[0]: the number 1e400 is out of range (line 1, column 2)
tiny|params[0].min: the number -1e400 is out of range (line 2, column 33)
dup|params: duplicate key at line 2, column 2 (first at line 1, column 2)
dupin|params[0].ident: duplicate key at line 1, column 38 (first at line 1, column 14)
nul|malformed JSON at line 1, column 3: a NUL character
after|malformed JSON at line 1, column 4: syntax error while parsing value - invalid literal; last read: '{} x'; expected end of input
entry|params[0]: not an object
deep|malformed JSON at line 1, column 65: nested deeper than 64 levels
large|the description is larger than 16 MiB (16777216 bytes)
CASES
timeout 20 "$PRH" bus --socket "$work/bus.sock" --node 3:"$work/j-huge.json" 2>"$work/j.err"
check "bus --node N:FILE refuses a number out of range (exit 2)" test $? -eq 2
check "saying so" grep -qxF "prh bus: $work/j-huge.json: [0]: the number 1e400 is out of range (line 1, column 2)" "$work/j.err"
# A pipe is read no further than one byte past the limit; a description of
# exactly the limit is read and judged.
head -c 200000000 /dev/zero | "$PRH" tables --check - >"$work/j.out"
check "--check - refuses 200 MB on a pipe (exit 2)" test $? -eq 2
check "by its size" grep -qxF -- "-: the description is larger than 16 MiB (16777216 bytes)" "$work/j.out"
{ printf '{}'; head -c 16777214 /dev/zero | tr '\000' ' '; } >"$work/j-limit.json"
"$PRH" tables --check "$work/j-limit.json" >"$work/j.out"
check "a description of exactly 16 MiB is read" grep -qxF "$work/j-limit.json: params: missing" "$work/j.out"
# A leading byte-order mark is skipped, as the line readers skip one.
{ printf '\357\273\277'; cat "$src/tables/builtin.json"; } >"$work/bom.json"
check "a description after a byte-order mark is taken" \
  test "$("$PRH" tables --check "$work/bom.json")" = "$work/bom.json: the tables are sound (25 parameters, 4 values, 42 texts, 5 units)"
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
