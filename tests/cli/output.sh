#!/usr/bin/env bash
# The tool's output: a write error is reported and fails the run, a closed
# pipe stops it at once, and it can be driven as a co-process, one request
# and one reply at a time, without any buffering option.
# Usage: output.sh TOOL
set -u
PRH=$1
work=$(mktemp -d)
trap 'rm -rf "$work"; kill $coproc_pid 2>/dev/null' EXIT
fail=0
check() {  # check WHAT CONDITION...
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what" >&2; fail=1; fi
}

# A full disk: the error is named and the exit status is 1.
"$PRH" demo >/dev/full 2>"$work/err"
status=$?
check "demo > /dev/full exits 1" [ "$status" = 1 ]
check "demo > /dev/full says why" grep -q '^prh: write error: No space left on device$' "$work/err"
printf '00 80 02 93 0A 00\n' | "$PRH" node >/dev/full 2>"$work/err"
check "node > /dev/full exits 1" [ $? = 1 ]
"$PRH" tables >/dev/full 2>/dev/null
check "tables > /dev/full exits 1" [ $? = 1 ]

# A reader that goes away: with SIGPIPE ignored the tool stops at the first
# EPIPE instead of reading an endless input.
(
  trap '' PIPE
  yes "00 80 02 93 0A 00" 2>/dev/null | timeout 20 "$PRH" node 2>"$work/err" | head -n 1 >/dev/null
  echo "${PIPESTATUS[1]}" >"$work/status"
)
check "node stops at a closed pipe" [ "$(cat "$work/status")" = 1 ]
# The Windows C runtime reports a lost reader as EINVAL: only the stop is
# checked there.
if [ "${PRH_TOOL_WINDOWS:-0}" != 1 ]; then
  check "node names the broken pipe" grep -q '^prh: write error: Broken pipe$' "$work/err"
fi

# A co-process: every reply arrives before the next request is written.
mkfifo "$work/in" "$work/out"
"$PRH" node <"$work/in" >"$work/out" &
coproc_pid=$!
exec 3>"$work/in" 4<"$work/out"
for prm in 10 11 12 13 14; do
  printf '00 80 02 93 %02X 00\n' "$prm" >&3
  reply=""
  read -r -t 5 reply <&4
  check "co-process reply for parameter $prm" [ "${reply:12:2}" = "$(printf '%02X' "$prm")" ]
done
exec 3>&-
wait $coproc_pid
check "co-process ends with its input" [ $? = 0 ]
exit $fail
