#!/bin/sh
# CHANGELOG.md has a section for the project's version and names every
# exported function and every public type of the headers.
# Usage: check_changelog.sh CHANGELOG VERSION EXPORTS_LIST HEADER...
set -u
log=$1
version=$2
exports=$3
shift 3
fail=0
grep -q "^## $version\$" "$log" || { echo "$log has no section '## $version'" >&2; fail=1; }
types=$(sed -n -e 's/^} *\([A-Za-z_][A-Za-z0-9_]*\);$/\1/p' \
  -e 's/^typedef .*(PRH_CALL \*\([A-Za-z_][A-Za-z0-9_]*\))(.*/\1/p' "$@")
for name in $(grep -v '^#' "$exports") $types; do
  grep -q "\`$name\`" "$log" || { echo "$log does not name $name" >&2; fail=1; }
done
[ $fail = 0 ] && echo "$log: a section for $version; every export and public type named"
exit $fail
