#!/usr/bin/env bash
# Checks the parameter guide against the built plugin:
#   check-guide.sh SOURCE_DIR FFGL_RENDER
# - docs/PARAMETERS.md is what scripts/gallery writes for the plugin's
#   parameters today (every parameter, its range, default and options);
# - every picture it shows is in docs/gallery/, and every picture there is
#   shown.
set -uo pipefail
src=${1:?usage: check-guide.sh SOURCE_DIR FFGL_RENDER}
render=${2:?}
guide=$src/docs/PARAMETERS.md
status=0
fail() { echo "FAIL: $*"; status=1; }

[ -f "$guide" ] || { echo "FAIL: $guide missing"; exit 1; }
expected=$(FFGL_RENDER=$render "$src/scripts/gallery" --print-guide) ||
  { echo "FAIL: scripts/gallery --print-guide failed"; exit 1; }
if [ "$expected" != "$(cat "$guide")" ]; then
  fail "docs/PARAMETERS.md is not the guide for the parameters of today's plugin (run scripts/gallery):"
  diff <(echo "$expected") "$guide" | head -n 20
fi

shown=$(grep -o '](gallery/[^)]*)' "$guide" | sed 's|^](gallery/||; s|)$||' | LC_ALL=C sort -u)
present=$(cd "$src/docs/gallery" 2>/dev/null && ls | LC_ALL=C sort)
for p in $shown; do
  [ -f "$src/docs/gallery/$p" ] || fail "the guide shows gallery/$p, which does not exist"
done
for p in $present; do
  grep -qx "$p" <<<"$shown" || fail "docs/gallery/$p is shown nowhere in the guide"
done

echo "$(grep -c '^## ' "$guide") parameters, $(wc -w <<<"$shown") pictures"
[ $status -eq 0 ] && echo PASS
exit $status
