#!/usr/bin/env bash
# Checks the Windows DLL's PE tables: the export directory is named
# "Qiv_CurrentStone.dll" and exports exactly plugMain and SetLogCallback by
# their plain names; the import table names only KERNEL32, msvcrt and
# OPENGL32. Exit 77 (skipped) when the DLL or the cross objdump is absent.
set -uo pipefail
dll=${1:?usage: check-dll.sh DLL}
objdump=x86_64-w64-mingw32-objdump
command -v "$objdump" >/dev/null || { echo "SKIP: $objdump not installed"; exit 77; }
[ -f "$dll" ] || { echo "SKIP: $dll not built (run scripts/build-windows)"; exit 77; }

dump=$("$objdump" -p "$dll") || { echo "FAIL: $objdump cannot read $dll"; exit 1; }
status=0
fail() { echo "FAIL: $*"; status=1; }

file_format=$(printf '%s\n' "$dump" | sed -n 's/.*file format \(.*\)$/\1/p' | head -n1)
[ "$file_format" = pei-x86-64 ] || fail "not a 64-bit PE image: '$file_format'"

export_name=$(printf '%s\n' "$dump" | sed -n 's/^Name[[:space:]]*[0-9a-fA-F]*[[:space:]]*//p' | head -n1)
[ "$export_name" = Qiv_CurrentStone.dll ] || fail "export directory name is '$export_name'"

# Lines of the name pointer table look like "\t[   0] +base[   1] 0000 plugMain".
exports=$(printf '%s\n' "$dump" |
  sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
  sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\].*[[:space:]]\([^[:space:]]*\)$/\1/p' | sort | tr '\n' ' ')
[ "$exports" = "SetLogCallback plugMain " ] || fail "exports are '$exports'"

imports=$(printf '%s\n' "$dump" | sed -n 's/^[[:space:]]*DLL Name: //p' |
  tr '[:lower:]' '[:upper:]' | sort -u | tr '\n' ' ')
[ "$imports" = "KERNEL32.DLL MSVCRT.DLL OPENGL32.DLL " ] || fail "imports are '$imports'"

echo "size $(stat -c %s "$dll") bytes; export directory $export_name; exports $exports; imports $imports"
[ $status -eq 0 ] && echo PASS
exit $status
