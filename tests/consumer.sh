#!/bin/sh
# Installs prh into a temporary prefix, then builds the C example hosts
# against it twice - with find_package and with pkg-config and plain cc -
# and runs both. CFLAGS (e.g. -m32) go to both builds.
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

echo "== installed files"
(cd "$prefix" && find . -type f -o -type l | sort)
