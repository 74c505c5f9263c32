#!/bin/sh
# The manual pages: lint-clean, every exported function named on a page,
# every option of the tool's help texts in prh(1).
# Usage: check_man.sh MAN_DIR EXPORTS_LIST TOOL
set -u
man=$1
exports=$2
tool=$3
fail=0
if command -v mandoc >/dev/null 2>&1; then
  for page in "$man"/*.[13]; do
    mandoc -T lint -W warning "$page" || fail=1
  done
else
  for page in "$man"/*.[13]; do
    groff -mandoc -ww -z "$page" || fail=1
  done
fi
while read -r fn; do
  grep -q "^\.\(Fn\|Nm\) $fn\( \|$\)" "$man"/*.3 || { echo "no page names $fn" >&2; fail=1; }
done <<EOF
$(grep -v '^#' "$exports")
EOF
for cmd in "" decode node build tables demo pcap bus send dump replay request; do
  # shellcheck disable=SC2086
  "$tool" $cmd --help | grep -o -- '--[a-z][a-z-]*' | sort -u | while read -r opt; do
    grep -q -- "Fl -${opt#--}\b" "$man/prh.1" || { echo "prh(1) lacks $opt" >&2; exit 1; }
  done || fail=1
done
[ $fail = 0 ] && echo "manual pages: lint-clean, every export and option named"
exit $fail
