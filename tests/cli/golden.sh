#!/bin/sh
# Runs one golden transcript: the shell commands of DIR/NAME.cmd with $PRH
# naming the tool, $GOLDEN the folder of expected files and $SESSION the
# bundled session, standard input from NAME.in when present, in a fresh
# temporary folder. Standard output must equal NAME.out byte for byte,
# standard error NAME.err when present, and the exit status NAME.status
# (0 when absent).
# Usage: golden.sh TOOL DIR NAME
# With PRH_GOLDEN_UPDATE=1 the expected files are rewritten instead.
set -u
if [ $# -ne 3 ] || [ ! -f "$2/$3.cmd" ]; then
  echo "usage: golden.sh TOOL DIR NAME, with DIR/NAME.cmd the commands to run" >&2
  exit 2
fi
PRH=$1
case $PRH in /*) ;; */*) PRH=$PWD/$PRH ;; esac  # the commands run in another folder
dir=$(cd "$2" && pwd)
name=$3
export PRH
export SESSION="$dir/../../../tools/prh/session.txt"
export GOLDEN="$dir"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
input=/dev/null
[ -f "$dir/$name.in" ] && input="$dir/$name.in"
(cd "$work" && sh "$dir/$name.cmd") <"$input" >"$work/.stdout" 2>"$work/.stderr"
status=$?
if [ "${PRH_GOLDEN_UPDATE:-0}" = 1 ]; then
  cp "$work/.stdout" "$dir/$name.out"
  if [ -s "$work/.stderr" ]; then cp "$work/.stderr" "$dir/$name.err"; else rm -f "$dir/$name.err"; fi
  if [ "$status" != 0 ]; then echo "$status" >"$dir/$name.status"; else rm -f "$dir/$name.status"; fi
  exit 0
fi
fail=0
if ! diff -u "$dir/$name.out" "$work/.stdout"; then
  echo "$name: standard output differs" >&2
  fail=1
fi
if [ -f "$dir/$name.err" ]; then
  if ! diff -u "$dir/$name.err" "$work/.stderr"; then
    echo "$name: standard error differs" >&2
    fail=1
  fi
elif [ -s "$work/.stderr" ]; then
  echo "$name: unexpected standard error:" >&2
  cat "$work/.stderr" >&2
  fail=1
fi
want=0
[ -f "$dir/$name.status" ] && want=$(cat "$dir/$name.status")
if [ "$status" != "$want" ]; then
  echo "$name: exit status $status, want $want" >&2
  fail=1
fi
exit $fail
