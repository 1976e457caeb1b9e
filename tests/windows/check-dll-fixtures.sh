#!/usr/bin/env bash
# Shows that check-dll.sh tells a right DLL from wrong ones: small DLLs are
# cross-built with the fault each one has (an extra export, a mangled name,
# another export directory name, an extra import) and must be refused, while
# the right one passes. Exit 77 (skipped) without the cross compiler.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cc=x86_64-w64-mingw32-gcc-posix
cxx=x86_64-w64-mingw32-g++-posix
command -v "$cc" >/dev/null && command -v "$cxx" >/dev/null ||
  { echo "SKIP: MinGW-w64 cross compilers not installed"; exit 77; }
work=$(mktemp -d "${TMPDIR:-/tmp}/qiv-dll-fixtures.XXXXXX")
trap 'rm -rf "$work"' EXIT

cat >"$work/entry.c" <<'C'
#include <stdint.h>
#include <stdlib.h>
#include <windows.h>
#include <GL/gl.h>
uint64_t plugMain(uint32_t code, uint64_t input, uint64_t instance)
{
    glFlush();
    return (uint64_t)(uintptr_t)malloc(code + input + instance);
}
void SetLogCallback(void (*callback)(const char*)) { (void)callback; }
#ifdef EXTRA_IMPORT
void Show(void) { MessageBoxA(NULL, "", "", 0); }
#endif
C
def() { # name exports...
  local name=$1; shift
  printf 'LIBRARY "%s"\nEXPORTS\n' "$name"
  printf '    %s\n' "$@"
}
def Qiv_CurrentStone.dll plugMain SetLogCallback >"$work/right.def"
def Qiv_CurrentStone.dll plugMain SetLogCallback malloc >"$work/extra_export.def"
def CurrentStone.dll plugMain SetLogCallback >"$work/other_name.def"

build() { # output, def, extra flags...
  local out=$1 def=$2; shift 2
  "$cc" -shared -O1 -o "$work/$out" "$work/entry.c" "$work/$def" "$@" -lopengl32 ||
    { echo "FAIL: cannot build fixture $out"; exit 1; }
}
build right.dll right.def
build extra_export.dll extra_export.def
build other_name.dll other_name.def
build extra_import.dll right.def -DEXTRA_IMPORT -luser32
# The entry points compiled as C++ without extern "C": mangled names, in the
# right export directory.
cp "$work/entry.c" "$work/entry.cpp"
"$cxx" -c -O1 -o "$work/entry.o" "$work/entry.cpp" ||
  { echo "FAIL: cannot compile the C++ fixture"; exit 1; }
def Qiv_CurrentStone.dll $(x86_64-w64-mingw32-nm --defined-only "$work/entry.o" |
  awk '$2 == "T" && ($3 ~ /plugMain/ || $3 ~ /SetLogCallback/) { print $3 }') >"$work/mangled.def"
"$cxx" -shared -o "$work/mangled.dll" "$work/entry.o" "$work/mangled.def" -lopengl32 ||
  { echo "FAIL: cannot build fixture mangled.dll"; exit 1; }

status=0
expect() { # exit code, dll
  "$here/check-dll.sh" "$work/$2" >"$work/out.txt" 2>&1
  local rc=$?
  if [ $rc -ne "$1" ]; then
    echo "FAIL: check-dll.sh answered $rc for $2, expected $1:"
    cat "$work/out.txt"
    status=1
  fi
}
expect 0 right.dll
expect 1 extra_export.dll
expect 1 other_name.dll
expect 1 extra_import.dll
expect 1 mangled.dll
[ $status -eq 0 ] && echo PASS
exit $status
