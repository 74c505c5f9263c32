#!/bin/sh
# Checks that a Windows DLL's export table holds exactly the names of a list
# and that it imports only system DLLs.
# Usage: check_dll_exports.sh DLL EXPECTED_LIST   (OBJDUMP names objdump)
set -eu
dll=$1
want=$2
# The list keeps its own order (new names go at its end); compare it sorted.
sorted=$(mktemp)
trap 'rm -f "$sorted"' EXIT
grep -v '^#' "$want" | sort >"$sorted"
objdump=${OBJDUMP:-i686-w64-mingw32-objdump}
got=$("$objdump" -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
  awk '/^\t\[/ {print $NF}' | sort)
if ! printf '%s\n' "$got" | diff -u "$sorted" -; then
  echo "export table of $dll differs from $want" >&2
  exit 1
fi
imports=$("$objdump" -p "$dll" | sed -n 's/^\tDLL Name: //p' | sort -u)
for i in $imports; do
  case $(echo "$i" | tr 'A-Z' 'a-z') in
    kernel32.dll | msvcrt.dll | user32.dll | advapi32.dll | api-ms-win-*) ;;
    *) echo "$dll imports $i, not a system DLL" >&2; exit 1 ;;
  esac
done
echo "$dll: $(printf '%s\n' "$got" | wc -l) exports; imports $(echo $imports)"
