#!/bin/sh
# The README's install block names exactly the packages of .ci/packages,
# which .ci/run installs from, and .ci/run names no package of its own.
# Usage: check_packages.sh SOURCE_DIR
set -u
root=$1
tmp=${TMPDIR:-/tmp}/check_packages.$$
trap 'rm -f "$tmp".list "$tmp".readme' EXIT
fail=0

# The list: the first word of each line, comments and blank lines left out.
sed -e 's/#.*//' "$root/.ci/packages" | awk 'NF { print $1 }' | sort >"$tmp.list"

# The README: the words after "apt-get install" in its ```sh block that
# holds one, up to the end of the block, options and line breaks left out.
awk '/^```sh$/ { block = 1; on = 0; next }
  /^```$/ { block = 0; on = 0; next }
  block && /apt-get install/ { on = 1; sub(/.*apt-get install/, "") }
  on { for (i = 1; i <= NF; ++i) if ($i !~ /^-/ && $i != "\\") print $i }' \
  "$root/README.md" | sort >"$tmp.readme"

if [ ! -s "$tmp.readme" ]; then
  echo "README.md: no \`apt-get install\` block" >&2
  fail=1
elif ! diff -u "$tmp.list" "$tmp.readme" >&2; then
  echo "README.md's install block (+) and .ci/packages (-) name different packages" >&2
  fail=1
fi

# A package installed by a need_package line of its own would be missing
# from the README: every one goes through the list.
if grep -n '^[[:space:]]*need_package [^"]' "$root/.ci/run" >&2; then
  echo ".ci/run: the packages above belong in .ci/packages" >&2
  fail=1
fi

[ $fail = 0 ] && echo "README.md and .ci/run: the $(wc -l <"$tmp.list") packages of .ci/packages"
exit $fail
