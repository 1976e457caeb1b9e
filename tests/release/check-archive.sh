#!/usr/bin/env bash
# Checks a release archive made by scripts/package:
#   check-archive.sh ARCHIVE DLL SOURCE_DIR VERSION
# - it holds exactly Qiv_CurrentStone-VERSION-win64/ with the DLL,
#   INSTALL.txt, PARAMETERS.md, LICENSE.txt, SHA256SUMS.txt and the pictures
#   of SOURCE_DIR/docs/gallery in gallery/;
# - the DLL in it is byte for byte DLL (the one built), the guide, the
#   pictures and the licence are those of SOURCE_DIR, the install note names
#   VERSION;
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
  for p in "$src"/docs/gallery/*.jpg; do echo "$top/gallery/${p##*/}"; done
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
same Qiv_CurrentStone.dll "$dll"
same PARAMETERS.md "$src/docs/PARAMETERS.md"
same LICENSE.txt "$src/LICENSE"
for p in "$src"/docs/gallery/*.jpg; do
  [ -f "$dir/gallery/${p##*/}" ] && same "gallery/${p##*/}" "$p"
done
if [ -f "$dir/INSTALL.txt" ]; then
  grep -q "Qiv CurrentStone $version " "$dir/INSTALL.txt" || fail "INSTALL.txt does not name version $version"
  ! grep -q '@VERSION@' "$dir/INSTALL.txt" || fail "INSTALL.txt still holds @VERSION@"
fi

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
