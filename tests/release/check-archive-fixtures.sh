#!/usr/bin/env bash
# Runs scripts/package on a copy of the release files with a stand-in DLL
# (no cross tools needed; it carries a version resource's contents), checks
# that check-archive.sh passes the archive it makes, and that it refuses
# archives with one fault each: another DLL, a file changed after the sums
# were taken, a missing file, an extra file, the folder of another version, a
# picture the guide shows but the archive lacks, an install note with Unix
# line endings or without its troubleshooting, and DLLs without a version
# resource or with another version in it.
#   check-archive-fixtures.sh SOURCE_DIR
# Exit 77 (skipped) when zip or unzip is not installed.
set -uo pipefail
src=$(cd "${1:?usage: check-archive-fixtures.sh SOURCE_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
for tool in zip unzip; do
  command -v $tool >/dev/null || { echo "SKIP: $tool not installed"; exit 77; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/qiv-archive-fixtures.XXXXXX")
trap 'rm -rf "$work"' EXIT
version=9.8.7
top=Qiv_CurrentStone-$version-win64

# A source tree with the real packager, install note and licence, a guide
# showing two pictures, and a stand-in DLL.
tree=$work/tree
mkdir -p "$tree/scripts" "$tree/docs/gallery" "$tree/dist"
cp "$src/scripts/package" "$src/scripts/version" "$tree/scripts/"
cp "$src/docs/INSTALL.txt" "$tree/docs/"
cp "$src/LICENSE" "$tree/"
echo "project(Fixture VERSION $version LANGUAGES CXX)" >"$tree/CMakeLists.txt"
printf '# Guide\n\n![a](gallery/a.jpg)\n\n![b](gallery/b.jpg)\n' >"$tree/docs/PARAMETERS.md"
printf 'picture a' >"$tree/docs/gallery/a.jpg"
printf 'picture b' >"$tree/docs/gallery/b.jpg"
# What a version resource holds, as check-archive.sh reads it: the fixed
# info's signature and versions, then the UTF-16 keys and values.
u16() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $(($1 >> 8)))"; }
version_resource() {
  local major minor patch text
  IFS=. read -r major minor patch <<<"$1"
  printf '\xbd\x04\xef\xfe\x00\x00\x01\x00'
  for _ in file product; do u16 "$minor"; u16 "$major"; u16 0; u16 "$patch"; done
  for text in FileDescription "Qiv CurrentStone FFGL video effect" FileVersion "$1" ProductName \
              "Qiv CurrentStone" ProductVersion "$1"; do
    printf '%s' "$text" | iconv -t UTF-16LE
    printf '\0\0'
  done
}
# stand_in_dll FILE [VERSION]: random bytes, with a version resource of
# VERSION when given.
stand_in_dll() {
  { head -c 4096 /dev/urandom; [ -z "${2:-}" ] || version_resource "$2"; head -c 512 /dev/urandom; } >"$1"
}
stand_in_dll "$tree/dist/Qiv_CurrentStone.dll" "$version"
dll=$tree/dist/Qiv_CurrentStone.dll
archive=$tree/dist/$top.zip

status=0
if ! (cd "$tree" && scripts/package --no-build) >"$work/package.log" 2>&1; then
  echo "FAIL: scripts/package failed:"; cat "$work/package.log"; exit 1
fi
if ! "$here/check-archive.sh" "$archive" "$dll" "$tree" "$version" >"$work/check.log"; then
  echo "FAIL: the packaged archive does not pass:"; cat "$work/check.log"; exit 1
fi
echo "the packaged archive passes"

# refused NAME EDIT: unpacks the good archive, runs EDIT in the unpacked
# folder, packs it again as $work/NAME/$top.zip and expects the check to fail.
refused() {
  local name=$1 edit=$2
  local case=$work/$name
  mkdir -p "$case/unpacked"
  unzip -q "$archive" -d "$case/unpacked"
  (cd "$case/unpacked" && eval "$edit")
  (cd "$case/unpacked" && find . -mindepth 1 | sed 's|^\./||' | LC_ALL=C sort | zip -q -X -D "$case/$top.zip" -@)
  if "$here/check-archive.sh" "$case/$top.zip" "$dll" "$tree" "$version" >"$case/check.log"; then
    echo "FAIL: $name: the check passed"; status=1
  else
    echo "refused: $name ($(grep -m1 FAIL: "$case/check.log"))"
  fi
}
resum='(cd '$top' && sha256sum Qiv_CurrentStone.dll INSTALL.txt LICENSE.txt PARAMETERS.md gallery/* >SHA256SUMS.txt)'
refused "another DLL" "head -c 4096 /dev/urandom >$top/Qiv_CurrentStone.dll; $resum"
refused "an install note with Unix line endings" "sed -i 's/\r\$//' $top/INSTALL.txt; $resum"
refused "an install note without troubleshooting" "sed -i '/^Troubleshooting/,/^Optional/d' $top/INSTALL.txt; $resum"
refused "a file changed after the sums" "printf 'more\\r\\n' >>$top/INSTALL.txt"
refused "a missing licence" "rm $top/LICENSE.txt; (cd $top && sed -i /LICENSE.txt/d SHA256SUMS.txt)"
refused "an extra file" "echo x >$top/notes.txt"
refused "another version's folder" "mv $top Qiv_CurrentStone-9.8.6-win64"
refused "a picture the guide shows is missing" "rm $top/gallery/b.jpg; $resum"
# The same release packed from DLLs whose version resource is missing or
# names another version: the DLL is the one built, but not one to ship.
for fault in "no version resource:" "another version:9.8.6"; do
  name=${fault%%:*}
  stand_in_dll "$dll" "${fault#*:}"
  (cd "$tree" && scripts/package --no-build) >"$work/package.log" 2>&1 || { echo "FAIL: scripts/package failed"; exit 1; }
  if "$here/check-archive.sh" "$archive" "$dll" "$tree" "$version" >"$work/$name.log"; then
    echo "FAIL: a DLL with $name: the check passed"; status=1
  else
    echo "refused: a DLL with $name ($(grep -m1 FAIL: "$work/$name.log"))"
  fi
done
exit $status
