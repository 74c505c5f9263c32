#!/bin/sh
# `pip install ./python` offline, with the library of this build bundled,
# into a folder of its own; the package then works from there alone.
# Usage: python_pip.sh PYTHON SOURCE_DIR LIBRARY
set -eu
python=$1
src=$2
lib=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$src/python" "$work/src"
PRH_LIBRARY=$lib "$python" -m pip install -q --no-build-isolation --no-index \
  --target "$work/site" "$work/src" 2>"$work/pip.err" || { cat "$work/pip.err" >&2; exit 1; }
test -f "$work/site/prh/libprh.so" || test -f "$work/site/prh/prh.dll"
cd "$work"
got=$(env -u PRH_LIBRARY PYTHONPATH="$work/site" "$python" -c \
  "import prh; print(prh.Node().receive(prh.Telegram.parse('00 80 02 93 0A 00')))")
want="00 08 11 17 0A 00 00 00 00 00 0B 45 6E 67 6C 69 73 68 20 20 20"
[ "$got" = "$want" ] || { echo "got '$got', want '$want'" >&2; exit 1; }
echo "pip install ./python: the bundled library answers the typical exchange"
