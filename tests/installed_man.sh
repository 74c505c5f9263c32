#!/bin/sh
# After `cmake --install`, with the prefix's share/man on MANPATH, `man NAME`
# finds a page for every exported function and every public type of the
# installed headers, that page names it in its NAME section, and whatis
# finds it once the tree is indexed. Exit 77 (skipped) without man-db.
# Usage: installed_man.sh BUILD_DIR EXPORTS_LIST
set -u
build=$1
exports=$2
for tool in man mandb whatis; do
  command -v $tool >/dev/null 2>&1 || { echo "$tool not installed"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null || exit 1
MANPATH="$prefix/share/man"
export MANPATH
mandb -q "$MANPATH" || { echo "mandb could not index $MANPATH" >&2; exit 1; }
# Public types: the typedef'd records and callback types of the headers.
types=$(sed -n -e 's/^} *\([A-Za-z_][A-Za-z0-9_]*\);$/\1/p' \
  -e 's/^typedef .*(PRH_CALL \*\([A-Za-z_][A-Za-z0-9_]*\))(.*/\1/p' "$prefix"/include/prh/*.h)
[ -n "$types" ] || { echo "no public types found in $prefix/include/prh" >&2; exit 1; }
fail=0
count=0
for name in $(grep -v '^#' "$exports") $types; do
  count=$((count + 1))
  page=$(man -w 3 "$name" 2>/dev/null)
  case $page in
    "$MANPATH"/man3/*) ;;
    *) echo "man 3 $name: no page in the installed tree (got '$page')" >&2; fail=1; continue ;;
  esac
  grep -q "^\.Nm $name\( \|$\)" "$page" ||
    { echo "man 3 $name shows $page, whose NAME section lacks $name" >&2; fail=1; }
  whatis -s 3 "$name" 2>/dev/null | grep -q "^$name (3)" ||
    { echo "whatis does not find $name" >&2; fail=1; }
done
for page in "1 prh" "3 prh"; do
  # shellcheck disable=SC2086
  man -w $page 2>/dev/null | grep -q "^$MANPATH/" || { echo "man $page: no page" >&2; fail=1; }
done
[ $fail = 0 ] && echo "installed manual: a page and a whatis entry for each of $count names"
exit $fail
