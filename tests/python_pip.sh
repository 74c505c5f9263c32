#!/bin/sh
# `pip install ./python` offline, as a user does it on a fresh clone: from a
# copy of the source tree without any build folder, the package builds the
# library itself, bundles it and is tagged for its platform; a PRH_LIBRARY
# that names no file, or no way to build, fails the install with a message;
# at run time a PRH_LIBRARY that is set is the library loaded, or the import
# fails naming it.
# Usage: python_pip.sh PYTHON SOURCE_DIR LIBRARY
set -eu
python=$1
src=$2
lib=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/src"
tar -C "$src" --exclude=./.git --exclude='./build*' --exclude=./python/build \
  --exclude='*.egg-info' --exclude=__pycache__ -cf - . | tar -C "$work/src" -xf -
pip() { "$python" -m pip --disable-pip-version-check "$@"; }  # a function: not with env
fail() { echo "$*" >&2; exit 1; }

# Refused at install time, with the reason.
if PRH_LIBRARY="$work/no-such.so" pip wheel -q --no-build-isolation --no-index --no-deps \
  -w "$work/refused" "$work/src/python" >"$work/refused.log" 2>&1; then
  fail "a PRH_LIBRARY that names no file was taken"
fi
grep -q "PRH_LIBRARY is '$work/no-such.so', which is not a file" "$work/refused.log" ||
  { cat "$work/refused.log" >&2; fail "no clear message for a PRH_LIBRARY that names no file"; }
if (unset PRH_LIBRARY; CMAKE=/nonexistent/cmake pip wheel -q --no-build-isolation --no-index \
  --no-deps -w "$work/refused" "$work/src/python") >"$work/refused.log" 2>&1; then
  fail "the install went on with no library and no CMake"
fi
grep -q "no library to bundle: PRH_LIBRARY is not set and CMake ('/nonexistent/cmake') is not found" \
  "$work/refused.log" || { cat "$work/refused.log" >&2; fail "no clear message without CMake"; }
test ! -d "$work/src/python/build/cmake" || fail "a build folder appeared without CMake"

# A fresh tree: the library is built into the package's own build folder.
(unset PRH_LIBRARY; pip wheel -q --no-build-isolation --no-index --no-deps -w "$work/wheels" \
  "$work/src/python") >"$work/pip.log" 2>&1 || { cat "$work/pip.log" >&2; fail "pip wheel failed"; }
test -f "$work/src/python/build/cmake/libprh.so" || fail "the library was not built in python/build/cmake"
wheel=$(ls "$work"/wheels/prh-*.whl)
plat=$("$python" -c 'import sysconfig; print(sysconfig.get_platform().replace("-", "_").replace(".", "_"))')
case $wheel in
  *-py3-none-"$plat".whl) ;;
  *) fail "the wheel $wheel is not tagged py3-none-$plat" ;;
esac
pip install -q --no-build-isolation --no-index --target "$work/site" "$wheel"
test -f "$work/site/prh/libprh.so" || fail "the wheel carries no libprh.so"
cd "$work"
typical="import prh; print(prh.Node().receive(prh.Telegram.parse('00 80 02 93 0A 00')))"
got=$(env -u PRH_LIBRARY PYTHONPATH="$work/site" "$python" -c "$typical")
want="00 08 11 17 0A 00 00 00 00 00 0B 45 6E 67 6C 69 73 68 20 20 20"
[ "$got" = "$want" ] || fail "got '$got', want '$want'"

# PRH_LIBRARY wins over the bundled copy; one that cannot be loaded fails
# the import by its name.
loaded=$(PRH_LIBRARY="$lib" PYTHONPATH="$work/site" "$python" -c "import prh._lib as l; print(l.lib._name)")
[ "$loaded" = "$lib" ] || fail "PRH_LIBRARY=$lib, but $loaded was loaded"
if PRH_LIBRARY="$work/no-such.so" PYTHONPATH="$work/site" "$python" -c "import prh" \
  >/dev/null 2>"$work/import.err"; then
  fail "PRH_LIBRARY names no file, yet the import succeeded"
fi
grep -q "ImportError: prh: cannot load PRH_LIBRARY=$work/no-such.so" "$work/import.err" ||
  { cat "$work/import.err" >&2; fail "the ImportError does not name PRH_LIBRARY"; }
echo "pip install ./python: builds and bundles the library ($(basename "$wheel")); PRH_LIBRARY rules"
