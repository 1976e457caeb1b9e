#!/usr/bin/env bash
# Runs scripts/package on a copy of the release files with a stand-in DLL
# (no cross tools needed), checks that check-archive.sh passes the archive it
# makes, and that it refuses archives with one fault each: another DLL, a
# file changed after the sums were taken, a missing file, an extra file, the
# folder of another version, a picture the guide shows but the archive lacks.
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
head -c 4096 /dev/urandom >"$tree/dist/Qiv_CurrentStone.dll"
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
resum='(cd '$top' && sha256sum Qiv_CurrentStone.dll INSTALL.txt LICENSE.txt PARAMETERS.md gallery/*.jpg >SHA256SUMS.txt)'
refused "another DLL" "head -c 4096 /dev/urandom >$top/Qiv_CurrentStone.dll; $resum"
refused "a file changed after the sums" "echo more >>$top/INSTALL.txt"
refused "a missing licence" "rm $top/LICENSE.txt; (cd $top && sed -i /LICENSE.txt/d SHA256SUMS.txt)"
refused "an extra file" "echo x >$top/notes.txt"
refused "another version's folder" "mv $top Qiv_CurrentStone-9.8.6-win64"
refused "a picture the guide shows is missing" "rm $top/gallery/b.jpg; $resum"
exit $status
