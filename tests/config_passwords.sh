#!/bin/sh
# The password settings are decimal: leading zeros are dropped (0815 is
# 815, 0100 is 100, never octal), anything else stops the configure step
# with a message that names the setting.
# Usage: config_passwords.sh SOURCE_DIR
set -u
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
configure() {  # configure DIR ARGS...: the configure step alone, no tests
  d=$1
  shift
  cmake -S "$src" -B "$work/$d" -DPRH_BUILD_TESTS=OFF "$@" >"$work/$d.log" 2>&1
}
if configure ok -DPRH_PW_SYSTEM_DEFAULT=0815 -DPRH_PW_ADJUST_DEFAULT=0100; then
  grep -q 'define PRH_PW_SYSTEM_DEFAULT 815$' "$work/ok/generated/prh_config.h" &&
    grep -q 'define PRH_PW_ADJUST_DEFAULT 100$' "$work/ok/generated/prh_config.h" ||
    { echo "leading zeros not read as decimal:" >&2; cat "$work/ok/generated/prh_config.h" >&2; fail=1; }
else
  echo "0815 was refused" >&2
  fail=1
fi
for bad in 10000 08x15 -1 0x10; do
  if configure bad -DPRH_PW_SETUP_DEFAULT=$bad; then
    echo "PRH_PW_SETUP_DEFAULT=$bad was taken" >&2
    fail=1
  elif ! grep -q "PRH_PW_SETUP_DEFAULT is '$bad': it must be a decimal number from 0 to 9999" \
      "$work/bad.log"; then
    echo "no clear message for $bad" >&2
    fail=1
  fi
  rm -rf "$work/bad"
done
[ $fail = 0 ] && echo "password settings read as decimal; bad ones refused"
exit $fail
