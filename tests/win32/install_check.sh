#!/bin/sh
# `cmake --install` of a Windows build: prh.exe beside prh.dll and its import
# libraries, the headers, and the manual as HTML; the installed prh.exe runs
# from its folder with no MinGW runtime beside it.
# Usage: install_check.sh CMAKE BUILD_DIR EMULATOR...
set -u
cmake=$1
build=$2
shift 2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail=0
check() {
  what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what" >&2; fail=1; fi
}
"$cmake" --install "$build" --prefix "$prefix" >/dev/null || { echo "FAILED: install" >&2; exit 1; }
for f in bin/prh.exe bin/prh.dll bin/prh.lib bin/prh.def include/prh/prh.h include/prh/prh_node.h \
  share/doc/prh/html/prh.1.html share/doc/prh/html/prh.3.html share/doc/prh/html/prh_strerror.3.html; do
  check "installed: $f" [ -s "$prefix/$f" ]
done
check "HTML pages link each other by name" grep -q 'href="prh_node_init.3.html"' "$prefix/share/doc/prh/html/prh.3.html"
check "prh.exe imports no MinGW runtime DLL" sh -c "! ${OBJDUMP:-objdump} -p '$prefix/bin/prh.exe' | grep -iE 'DLL Name: (libstdc|libgcc|libwinpthread)'"
out=$("$@" "$prefix/bin/prh.exe" decode "00 80 02 93 0A 00")
check "the installed prh.exe decodes ($out)" [ "$out" = "00 80 02 93 0A 00  # ReqPrm from=3 to=7 prm=10 sel=0x00(short,English)" ]
exit $fail
