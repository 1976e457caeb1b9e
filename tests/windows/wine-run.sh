#!/usr/bin/env bash
# Runs one Windows program under Wine on a private X server (Xvfb), with
# Mesa's llvmpipe behind Wine's OpenGL, and answers the program's exit code.
# A fresh Wine prefix is made and removed for each run; a crash never starts
# the Wine debugger, and the Wine server is shut down before Xvfb stops.
# Exit 77 (skipped) when Wine or Xvfb is missing.
set -uo pipefail
[ $# -ge 1 ] || { echo "usage: wine-run.sh PROGRAM.exe [ARGS...]" >&2; exit 2; }
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
[ -x "$wine" ] || { echo "SKIP: wine64 not installed"; exit 77; }
command -v xvfb-run >/dev/null || { echo "SKIP: xvfb-run not installed"; exit 77; }
[ -f "$1" ] || { echo "SKIP: $1 not built (run scripts/build-windows)"; exit 77; }

prefix=$(mktemp -d "${TMPDIR:-/tmp}/qiv-wine.XXXXXX")
trap 'rm -rf "$prefix"' EXIT
export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
export LIBGL_ALWAYS_SOFTWARE=1
# Wine stores Windows file names in the Unix locale's encoding: without a
# UTF-8 locale, names outside ASCII cannot be created at all.
export LC_ALL=C.UTF-8
export QIV_WINE=$wine QIV_WINESERVER=$wineserver
unset DISPLAY
xvfb-run -a -s "-screen 0 640x480x24" bash -c \
  '"$QIV_WINE" "$@"; rc=$?; "$QIV_WINESERVER" -k; exit $rc' wine-run "$@"
