#!/usr/bin/env bash
# Checks a release archive made by scripts/package:
#   check-archive.sh ARCHIVE DLL SOURCE_DIR VERSION
# - it holds exactly Qiv_CurrentStone-VERSION-win64/ with the DLL,
#   INSTALL.txt, PARAMETERS.md, LICENSE.txt, SHA256SUMS.txt and the pictures
#   of SOURCE_DIR/docs/gallery in gallery/;
# - the DLL in it is byte for byte DLL (the one built) and carries a version
#   resource of VERSION (fixed file and product version, product name,
#   description); the guide, the pictures and the licence are those of
#   SOURCE_DIR; the install note names VERSION and has its troubleshooting
#   section; the texts a Windows user opens have CRLF line endings;
# - SHA256SUMS.txt lists every other file and every sum matches;
# - every picture the guide shows is in the archive.
# Exit 77 (skipped) when the DLL or the archive has not been built.
set -uo pipefail
archive=${1:?usage: check-archive.sh ARCHIVE DLL SOURCE_DIR VERSION}
dll=${2:?}
src=${3:?}
version=${4:?}
[ -f "$dll" ] || { echo "SKIP: $dll not built (run scripts/build-windows)"; exit 77; }
[ -f "$archive" ] || { echo "SKIP: $archive not built (run scripts/package)"; exit 77; }
command -v unzip >/dev/null || { echo "SKIP: unzip not installed"; exit 77; }

status=0
fail() { echo "FAIL: $*"; status=1; }

top=Qiv_CurrentStone-$version-win64
expected=$( {
  printf '%s\n' "$top/Qiv_CurrentStone.dll" "$top/INSTALL.txt" "$top/PARAMETERS.md" \
    "$top/LICENSE.txt" "$top/SHA256SUMS.txt"
  for p in "$src"/docs/gallery/*; do echo "$top/gallery/${p##*/}"; done
} | LC_ALL=C sort)
listed=$(unzip -Z1 "$archive" 2>/dev/null | LC_ALL=C sort) || { echo "FAIL: unzip cannot read $archive"; exit 1; }
if [ "$listed" != "$expected" ]; then
  fail "the archive's files differ from what a release holds:"
  diff <(echo "$expected") <(echo "$listed") | sed -n 's/^[<>]/  &/p'
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/qiv-archive-check.XXXXXX")
trap 'rm -rf "$work"' EXIT
unzip -q "$archive" -d "$work" || { echo "FAIL: unzip cannot extract $archive"; exit 1; }
dir=$work/$top

same() {
  if [ ! -f "$dir/$1" ]; then
    fail "$1 missing"
  elif ! cmp -s "$dir/$1" "$2"; then
    fail "$1 is not $2"
  fi
}
# A text of the tree as the archive holds it: with CRLF line endings.
crlf() { sed 's/\r$//; s/$/\r/' "$1" >"$work/crlf"; echo "$work/crlf"; }
same Qiv_CurrentStone.dll "$dll"
same PARAMETERS.md "$(crlf "$src/docs/PARAMETERS.md")"
same LICENSE.txt "$(crlf "$src/LICENSE")"
for p in "$src"/docs/gallery/*; do
  [ -f "$dir/gallery/${p##*/}" ] && same "gallery/${p##*/}" "$p"
done
for text in INSTALL.txt LICENSE.txt PARAMETERS.md; do
  [ -f "$dir/$text" ] || continue
  [ "$(grep -c $'\r$' "$dir/$text")" = "$(wc -l <"$dir/$text")" ] || fail "$text has lines without CRLF endings"
done
if [ -f "$dir/INSTALL.txt" ]; then
  grep -q "Qiv CurrentStone $version " "$dir/INSTALL.txt" || fail "INSTALL.txt does not name version $version"
  ! grep -q '@VERSION@' "$dir/INSTALL.txt" || fail "INSTALL.txt still holds @VERSION@"
  for topic in "^Troubleshooting" "does not appear" "shows black" "64-bit" "OpenGL 4.1" "Where the plugin's messages go" \
               "Mask Source"; do
    grep -q "$topic" "$dir/INSTALL.txt" || fail "INSTALL.txt does not cover \"$topic\""
  done
fi

# The DLL's version resource: VS_FIXEDFILEINFO (signature 0xFEEF04BD, its
# struct version, then the file and product versions as two little-endian
# 32-bit words each: major<<16|minor, patch<<16|0) and the strings Windows
# shows in the file's properties.
check_version_resource() {
  local file=$1 major minor patch offset words
  IFS=. read -r major minor patch <<<"$version"
  offset=$(LC_ALL=C grep -obUaP '\xbd\x04\xef\xfe' "$file" | head -n1 | cut -d: -f1)
  if [ -z "$offset" ]; then
    fail "Qiv_CurrentStone.dll has no version resource"
    return
  fi
  words=$(od -An -tu2 -j $((offset + 8)) -N 16 "$file" | xargs)
  [ "$words" = "$minor $major 0 $patch $minor $major 0 $patch" ] ||
    fail "the DLL's fixed file and product version are not $version.0 (16-bit words: $words)"
  local text
  text=$(strings -el "$file")
  value() { awk -v key="$1" 'previous == key { print; exit } { previous = $0 }' <<<"$text"; }
  [ "$(value FileVersion)" = "$version" ] || fail "the DLL's FileVersion is \"$(value FileVersion)\", not $version"
  [ "$(value ProductVersion)" = "$version" ] ||
    fail "the DLL's ProductVersion is \"$(value ProductVersion)\", not $version"
  [ "$(value ProductName)" = "Qiv CurrentStone" ] || fail "the DLL's ProductName is \"$(value ProductName)\""
  [ -n "$(value FileDescription)" ] || fail "the DLL has no FileDescription"
}
[ -f "$dir/Qiv_CurrentStone.dll" ] && check_version_resource "$dir/Qiv_CurrentStone.dll"

# The guide's pictures, as it links them.
if [ -f "$dir/PARAMETERS.md" ]; then
  while read -r picture; do
    [ -f "$dir/$picture" ] || fail "PARAMETERS.md shows $picture, which is not in the archive"
  done < <(grep -o '](gallery/[^)]*)' "$dir/PARAMETERS.md" | sed 's/^](//; s/)$//')
fi

if [ -f "$dir/SHA256SUMS.txt" ]; then
  summed=$(sed 's/^[0-9a-f]\{64\}  //' "$dir/SHA256SUMS.txt" | LC_ALL=C sort)
  files=$(cd "$dir" && find . -type f ! -name SHA256SUMS.txt | sed 's|^\./||' | LC_ALL=C sort)
  [ "$summed" = "$files" ] || fail "SHA256SUMS.txt does not list exactly the other files"
  (cd "$dir" && sha256sum --quiet -c SHA256SUMS.txt) >"$work/sums.log" 2>&1 ||
    { fail "sums do not match:"; sed 's/^/  /' "$work/sums.log"; }
fi

echo "$(unzip -Z1 "$archive" | wc -l) files in ${archive##*/}, $(stat -c %s "$archive") bytes"
[ $status -eq 0 ] && echo PASS
exit $status
