#!/bin/sh
# `pip install ./python` offline, as a user does it on a fresh clone: from a
# copy of the source tree without any build folder, the package builds the
# library itself, bundles it and is tagged for its platform; a PRH_LIBRARY
# that names no file, or no way to build, fails the install with a message;
# at run time a PRH_LIBRARY that is set is the library loaded, or the import
# fails naming it. The wheel carries the prh tool too: the environment's
# `prh` command and `python -m prh` run it (not a prh on PATH), in a plain
# venv installed offline from Debian's wheels and in a --system-site-packages
# one, each from a fresh copy of the tree, as the README says.
# Usage: python_pip.sh PYTHON SOURCE_DIR LIBRARY TOOL [WHEEL_DIR]
# WHEEL_DIR (default /usr/share/python-wheels) holds setuptools and wheel.
set -eu
python=$1
src=$2
lib=$3
tool=$4
wheels=${5:-/usr/share/python-wheels}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/src"
tar -C "$src" --exclude=./.git --exclude='./build*' --exclude=./python/build \
  --exclude='*.egg-info' --exclude=__pycache__ -cf - . | tar -C "$work/src" -xf -
cp -a "$work/src" "$work/plain-src"
cp -a "$work/src" "$work/system-src"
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
test -x "$work/src/python/build/cmake/bin/prh" || fail "the tool was not built in python/build/cmake"
wheel=$(ls "$work"/wheels/prh-*.whl)
plat=$("$python" -c 'import sysconfig; print(sysconfig.get_platform().replace("-", "_").replace(".", "_"))')
case $wheel in
  *-py3-none-"$plat".whl) ;;
  *) fail "the wheel $wheel is not tagged py3-none-$plat" ;;
esac
pip install -q --no-build-isolation --no-index --target "$work/site" "$wheel"
test -f "$work/site/prh/libprh.so" || fail "the wheel carries no libprh.so"
test -x "$work/site/prh/bin/prh" || fail "the wheel carries no executable prh/bin/prh"
# Built with what the build finds: JSON descriptions where this build has them.
want_json=$("$tool" tables --json 2>&1 | head -c 200)
got_json=$("$work/site/prh/bin/prh" tables --json 2>&1 | head -c 200)
[ "$got_json" = "$want_json" ] || fail "the bundled tool's tables --json differs from $tool's"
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

# The environment's prh command. A venv as the README makes it, the tool and
# library of this build bundled (PRH_TOOL, PRH_LIBRARY) so as not to build
# them again; run with PATH holding only the venv's bin (the console script's
# shebang names the venv's python), so no other prh can stand in.
want_demo=$("$tool" demo) || fail "$tool demo failed"
"$tool" --no-such-option >/dev/null 2>&1 && want_status=0 || want_status=$?
mkdir "$work/decoy"
printf '#!/bin/sh\necho decoy\n' >"$work/decoy/prh"
chmod +x "$work/decoy/prh"
check_venv() {  # check_venv VENV: its prh and python -m prh are the bundled tool
  v=$1
  test -x "$v/bin/prh" || fail "$v/bin/prh: no prh command installed"
  for run in "$v/bin/prh" "$v/bin/python -m prh"; do
    got=$(env -u PRH_LIBRARY PATH="$work/decoy:$v/bin" $run demo) || fail "$run demo failed"
    [ "$got" = "$want_demo" ] || fail "$run ran the prh on PATH, not the bundled one"
    got=$(env -u PRH_LIBRARY PATH="$v/bin" $run demo) || fail "$run demo failed"
    [ "$got" = "$want_demo" ] || fail "$run demo differs from $tool demo"
    env -u PRH_LIBRARY PATH="$v/bin" $run --no-such-option >/dev/null 2>&1 && status=0 || status=$?
    [ "$status" = "$want_status" ] || fail "$run exits $status for a bad option, the tool $want_status"
  done
}
for w in setuptools wheel; do
  ls "$wheels"/"$w"-*.whl >/dev/null 2>&1 ||
    fail "no $w wheel in $wheels (Debian: python3-$w-whl) for the offline venv install"
done
"$python" -m venv "$work/plain" >"$work/venv.log" 2>&1 ||
  { cat "$work/venv.log" >&2; fail "$python -m venv failed (Debian: python3-venv)"; }
PRH_LIBRARY="$lib" PRH_TOOL="$tool" "$work/plain/bin/pip" --disable-pip-version-check install -q \
  --no-index --find-links "$wheels" "$work/plain-src/python" >"$work/plain.log" 2>&1 ||
  { cat "$work/plain.log" >&2; fail "pip install into a plain venv failed"; }
check_venv "$work/plain"
"$python" -m venv --system-site-packages "$work/system" >"$work/venv.log" 2>&1 ||
  { cat "$work/venv.log" >&2; fail "$python -m venv --system-site-packages failed"; }
PRH_LIBRARY="$lib" PRH_TOOL="$tool" "$work/system/bin/pip" --disable-pip-version-check install -q \
  --no-build-isolation "$work/system-src/python" >"$work/system.log" 2>&1 ||
  { cat "$work/system.log" >&2; fail "pip install --no-build-isolation into a venv failed"; }
check_venv "$work/system"
if PRH_TOOL="$work/no-such-prh" pip wheel -q --no-build-isolation --no-index --no-deps \
  -w "$work/refused" "$work/system-src/python" >"$work/refused.log" 2>&1; then
  fail "a PRH_TOOL that names no file was taken"
fi
grep -q "PRH_TOOL is '$work/no-such-prh', which is not a file" "$work/refused.log" ||
  { cat "$work/refused.log" >&2; fail "no clear message for a PRH_TOOL that names no file"; }

echo "pip install ./python: builds and bundles the library and the tool ($(basename "$wheel"));" \
  "PRH_LIBRARY rules; prh and python -m prh run the tool in a plain and a system-site venv"
