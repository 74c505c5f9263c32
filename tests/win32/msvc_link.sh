#!/bin/sh
# Installs the cross build into a temporary prefix and links an MSVC-ABI
# host (clang --target=<arch>-pc-windows-msvc, lld-link) against the
# import library installed next to the DLL, then runs it there; checks that
# the installed prh.def lists exactly the DLL's export table. Exit 77
# (skipped) without clang or lld-link.
# Usage: msvc_link.sh BUILD_DIR SOURCE_DIR ARCH EXPORTS_LIST EMULATOR...
set -eu
build=$1
src=$2
arch=$3
exports=$4
shift 4
for tool in clang lld-link; do
  command -v $tool >/dev/null 2>&1 || { echo "$tool not installed"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
bin="$prefix/bin"
for f in prh.dll prh.def prh.lib; do
  test -f "$bin/$f" || { echo "$bin/$f is not installed" >&2; exit 1; }
done
# The list keeps new names at its end; compare both sorted.
grep -v '^#' "$exports" | sort >"$work/exports.sorted"
sed -n 's/^  //p' "$bin/prh.def" | sort | diff -u "$work/exports.sorted" - ||
  { echo "prh.def does not list the export table" >&2; exit 1; }
case $arch in
  # The import library's objects carry no SafeSEH table; link.exe leaves
  # SafeSEH off for them by default, lld-link must be told.
  x86) target=i686-pc-windows-msvc machine=x86 mingw=i686-w64-mingw32 seh=/safeseh:no ;;
  *) target=x86_64-pc-windows-msvc machine=x64 mingw=x86_64-w64-mingw32 seh= ;;
esac
clang --target=$target -std=c99 -O2 -ffreestanding -fno-builtin -fno-stack-protector \
  -Wall -Wextra -Werror -I"$prefix/include/prh" -c "$src/tests/win32/msvc_host.c" -o "$work/host.obj"
lld-link /nologo /machine:$machine $seh /entry:mainCRTStartup /subsystem:console /nodefaultlib \
  /out:"$bin/msvc_host.exe" "$work/host.obj" "$bin/prh.lib" "/usr/$mingw/lib/libkernel32.a"
cd "$bin"
"$@" "$bin/msvc_host.exe"
echo "an MSVC-ABI host links against $bin/prh.lib and runs; prh.def lists the export table"
