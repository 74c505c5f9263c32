#!/bin/sh
# host.sh MCS MONO BINDING_DIR BUILD_DIR
# The example host, once as the build made it (against Prh.dll) and once
# compiled from the files a user adds to a project (Prh.cs, PrhProtocol.cs
# and the host), and the project README's C# block answer node 3's request for
# parameter 10 and nothing else. The binding README's block is the
# example's loop.
set -eu
mcs=$1 mono=$2 src=$3 build=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
csharp_block() {  # csharp_block FILE: its first C# code block
  awk '/^```csharp$/ { on = 1; next } on && /^```$/ { exit } on' "$1"
}
flat() { tr -s ' \n\t' '   '; }
block=$(csharp_block "$src/README.md" | flat)
case "$(flat <"$src/examples/Host.cs")" in
  *"$block"*) ;;
  *) echo "bindings/dotnet/README.md: its host is not examples/Host.cs's" >&2; exit 1 ;;
esac
"$mcs" -nologo -warnaserror+ -out:"$work/OneFile.exe" "$src/Prh.cs" "$src/PrhProtocol.cs" "$src/examples/Host.cs"
{
  echo 'using System; static class ReadmeHost { static void Main() {'
  csharp_block "$src/../../README.md"
  echo '} }'
} >"$work/ReadmeHost.cs"
"$mcs" -nologo -warnaserror+ -out:"$work/ReadmeHost.exe" "$src/Prh.cs" "$src/PrhProtocol.cs" "$work/ReadmeHost.cs"
want='00 08 11 17 0A 00 00 00 00 00 0B 45 6E 67 6C 69 73 68 20 20 20'
input='# node 3 asks node 7 for parameter 10, then node 6 gets a request
00 80 02 93 0A 00
00 40 02 93 0A 00'
status=0
for exe in "$build/Host.exe" "$work/OneFile.exe" "$work/ReadmeHost.exe"; do
  got=$(printf '%s\n' "$input" | "$mono" "$exe")
  if [ "$got" != "$want" ]; then
    printf '%s: want\n%s\ngot\n%s\n' "$exe" "$want" "$got" >&2
    status=1
  fi
done
[ "$status" = 0 ] && echo "the three hosts answer: $want"
exit "$status"
