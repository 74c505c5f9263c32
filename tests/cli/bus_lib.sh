# Shared by the bus scripts (sourced; bash): a failure counted and the run
# going on, a bounded wait for a condition, and the background processes
# a run leaves killed at exit, with its folder.
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Waits until the command succeeds: up to wait_tries times 50 ms.
wait_tries=200
wait_for() {
  local i=0
  until "$@"; do
    i=$((i + 1))
    [ $i -lt $wait_tries ] || return 1
    sleep 0.05
  done
}

# A script may add its own step (cleanup_more) for processes it cannot
# know by number.
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; done
  if declare -F cleanup_more >/dev/null; then cleanup_more; fi
  rm -rf "$work"
}
trap cleanup EXIT
