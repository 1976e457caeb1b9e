#!/usr/bin/env bash
# Checks the parameter guide against the built plugin:
#   check-guide.sh SOURCE_DIR FFGL_RENDER
# - docs/PARAMETERS.md is what scripts/gallery writes for the plugin's
#   parameters today (every parameter, its range, default and options);
# - every parameter's section shows at least one picture or animation;
# - every picture it shows is in docs/gallery/, and every picture there is
#   shown;
# - the guide with its pictures stays under 8 MB.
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

# Each section, from its "## " heading to the next, shows a picture.
without=$(awk '/^## / { if (name != "" && !seen) print name; name = substr($0, 4); seen = 0 }
               /\]\(gallery\// { seen = 1 }
               END { if (name != "" && !seen) print name }' "$guide")
[ -z "$without" ] || fail "parameters without a picture or animation: $(tr '\n' ',' <<<"$without" | sed 's/,$//; s/,/, /g')"

bytes=$(cat "$guide" "$src"/docs/gallery/* 2>/dev/null | wc -c)
[ "$bytes" -lt 8000000 ] || fail "the guide and its pictures take $bytes bytes, more than 8 MB"

shown=$(grep -o '](gallery/[^)]*)' "$guide" | sed 's|^](gallery/||; s|)$||' | LC_ALL=C sort -u)
present=$(cd "$src/docs/gallery" 2>/dev/null && ls | LC_ALL=C sort)
for p in $shown; do
  [ -f "$src/docs/gallery/$p" ] || fail "the guide shows gallery/$p, which does not exist"
done
for p in $present; do
  grep -qx "$p" <<<"$shown" || fail "docs/gallery/$p is shown nowhere in the guide"
done

echo "$(grep -c '^## ' "$guide") parameters, $(wc -w <<<"$shown") pictures and animations, $bytes bytes"
[ $status -eq 0 ] && echo PASS
exit $status
