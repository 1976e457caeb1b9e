#!/usr/bin/env bash
# Installs the build under a fresh prefix and uses what was installed:
#   check-install.sh BUILD_DIR
# - cmake --install puts ffgl-render and ffgl-validate in bin/ and the plugin
#   in lib/ffgl/ (or the build's library folder);
# - the installed renderer finds the installed plugin without --plugin, also
#   after the build's own plugin is out of its reach (a copy of the prefix);
# - the installed validator passes the installed plugin's interface stage.
set -uo pipefail
build=${1:?usage: check-install.sh BUILD_DIR}
work=$(mktemp -d "${TMPDIR:-/tmp}/qiv-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }

cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" 2>&1 ||
  { echo "FAIL: cmake --install failed:"; cat "$work/install.log"; exit 1; }
for program in ffgl-render ffgl-validate; do
  [ -x "$work/prefix/bin/$program" ] || fail "bin/$program was not installed"
done
plugin=$(find "$work/prefix" -name Qiv_CurrentStone.so)
case $plugin in
  "$work"/prefix/lib*/ffgl/Qiv_CurrentStone.so) ;;
  *) fail "the plugin is not in lib/ffgl/: ${plugin:-missing}" ;;
esac
[ $status -eq 0 ] || exit $status

# Moved elsewhere, the installed files still find each other.
mv "$work/prefix" "$work/moved"
render=$work/moved/bin/ffgl-render
if "$render" --frames 1 --size 64x36 --out "$work/frame.png" >"$work/render.log" 2>&1; then
  [ -s "$work/frame.png" ] || fail "the installed renderer wrote no frame"
else
  fail "the installed renderer failed:"; sed 's/^/  /' "$work/render.log"
fi
"$render" --list-params | grep -q '^22 *Render_Scale' || fail "the installed renderer lists no plugin parameters"
if ! "$work/moved/bin/ffgl-validate" "${plugin/prefix/moved}" --only interface >"$work/validate.log" 2>&1; then
  fail "the installed validator failed on the installed plugin:"; sed 's/^/  /' "$work/validate.log"
fi
[ $status -eq 0 ] && echo PASS
exit $status
