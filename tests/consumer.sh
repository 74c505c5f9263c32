#!/bin/sh
# Installs prh into a temporary prefix, then builds the C example hosts
# against it - with find_package, with pkg-config and plain cc, shared and
# static - and runs them; checks that the manual, the README and the
# examples include the headers by one line that compiles from the installed
# tree, and that the dissector is installed. CFLAGS (e.g. -m32) go to every
# build.
# Usage: consumer.sh BUILD_DIR SOURCE_DIR
set -eu
build=$1
src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

echo "== find_package"
cmake -S "$src/examples" -B "$work/cmake-host" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake-host" >/dev/null
"$work/cmake-host/host"
"$work/cmake-host/node_host"

echo "== pkg-config"
pc=$(find "$prefix" -name prh.pc)
export PKG_CONFIG_PATH
PKG_CONFIG_PATH=$(dirname "$pc")
libdir=$(pkg-config --variable=libdir prh)
cc ${CFLAGS:-} -std=c99 -Wall -Wextra -Wpedantic -Werror $(pkg-config --cflags prh) "$src/examples/host.c" \
  -o "$work/pc-host" $(pkg-config --libs prh) -Wl,-rpath,"$libdir"
"$work/pc-host"
cc ${CFLAGS:-} -std=c99 -Wall -Wextra -Wpedantic -Werror $(pkg-config --cflags prh) \
  "$src/examples/node_host.c" -o "$work/pc-node-host" $(pkg-config --libs prh) -Wl,-rpath,"$libdir"
"$work/pc-node-host"

echo "== run-time search: rpath, LD_LIBRARY_PATH, or nothing"
cc ${CFLAGS:-} -std=c99 $(pkg-config --cflags prh) "$src/examples/host.c" -o "$work/plain-host" \
  $(pkg-config --libs prh)
if "$work/plain-host" >/dev/null 2>&1; then
  echo "a host without rpath found libprh.so outside the loader's search path" >&2
  exit 1
fi
LD_LIBRARY_PATH=$libdir "$work/plain-host" >/dev/null
echo "without rpath the host starts only with LD_LIBRARY_PATH=$libdir"

echo "== pkg-config, static archive"
cc ${CFLAGS:-} -std=c99 -Wall -Wextra -Wpedantic -Werror $(pkg-config --cflags prh_static) \
  "$src/examples/node_host.c" -o "$work/static-host" $(pkg-config --libs prh_static)
if readelf -d "$work/static-host" | grep -q 'NEEDED.*libprh'; then
  echo "prh_static linked the shared library" >&2
  exit 1
fi
"$work/static-host"

echo "== one include line: the manual's SYNOPSIS, the README and the examples"
man_incs=$(sed -n 's/^\.In //p' "$prefix"/share/man/man3/*.3 | sort -u)
doc_incs=$(cat "$src/README.md" "$src"/examples/*.c | sed -n 's/^ *# *include <\(prh[^>]*\)>.*/\1/p' | sort -u)
if [ "$man_incs" != "$doc_incs" ]; then
  echo "the manual includes '$man_incs', the README and examples '$doc_incs'" >&2
  exit 1
fi
for h in $man_incs; do echo "#include <$h>"; done >"$work/synopsis.c"
echo "int main(void) { return 0; }" >>"$work/synopsis.c"
for module in prh prh_static; do
  cc ${CFLAGS:-} -std=c99 -Wall -Werror $(pkg-config --cflags $module) "$work/synopsis.c" \
    -o "$work/synopsis-$module" $(pkg-config --libs $module)
done
echo "$(echo $man_incs) compile with pkg-config (prh, prh_static) and prh::prh (the examples)"

echo "== the dissector"
lua="$prefix/share/prh/wireshark/prh.lua"
cmp "$lua" "$src/tools/wireshark/prh.lua"
if command -v tshark >/dev/null 2>&1; then
  tshark -G protocols -X lua_script:"$lua" 2>/dev/null | grep -q "	prh$" ||
    { echo "tshark does not load $lua" >&2; exit 1; }
  echo "tshark -X lua_script:$lua loads the prh protocol"
fi

echo "== installed files"
(cd "$prefix" && find . -type f -o -type l | sort)
