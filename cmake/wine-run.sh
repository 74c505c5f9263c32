#!/bin/sh
# The cross build's test runner: runs a Windows program under wine in a wine
# prefix of the build folder's own, set up on first use. A persistent wine
# server and the first start (wineboot) are made with their output on
# /dev/null: otherwise wine's background services inherit the pipes of a
# test and ctest waits for them, test after test. Parallel tests set the
# prefix up once, under a lock, which what stays running must not inherit
# (9>&-). The test wine_prefix_stop ends the server
# after the last test; `wine-run.sh PREFIX WINEARCH --stop` does the same.
# Usage: wine-run.sh PREFIX WINEARCH PROGRAM [ARGUMENT...]
set -eu
prefix=$1
arch=$2
shift 2
export WINEPREFIX="$prefix" WINEARCH="$arch"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree=;mshtml=;winedbg.exe=d}"
unset DISPLAY
if [ "${1:-}" = --stop ]; then
  [ -d "$prefix" ] && { wineserver -k </dev/null >/dev/null 2>&1 || true; }
  exit 0
fi
mkdir -p "$(dirname "$prefix")"
(
  flock 9
  if [ ! -f "$prefix/.prh-ready" ]; then
    # Never set up, or a set-up that was cut short: start from nothing.
    [ -d "$prefix" ] && { wineserver -k </dev/null >/dev/null 2>&1 || true; }
    rm -rf "$prefix"
    mkdir "$prefix"
    wineserver -p </dev/null >/dev/null 2>&1 9>&-
    wineboot -i </dev/null >/dev/null 2>&1 9>&-
    : >"$prefix/.prh-ready"
  elif wineserver -p </dev/null >/dev/null 2>&1 9>&-; then
    # A new server (it exits 2 when one runs): its services start now, not
    # in the first test.
    wineboot </dev/null >/dev/null 2>&1 9>&-
  fi
) 9>"$prefix.lock"
exec wine "$@"
