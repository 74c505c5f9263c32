# Shared by the tool's file, fault and description scripts (sourced; sh or
# bash): a named check that records a failure and goes on, and parameter 12
# of a state file.
fail=0
check() {  # check WHAT CONDITION...
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what" >&2; fail=1; fi
}
word12() { od -An -tu2 -j24 -N2 "$1" | tr -d ' '; }
