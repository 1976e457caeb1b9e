#!/usr/bin/env bash
# Renders the same frames through the Linux library and, under Wine, through
# the Windows DLL with the same frame host, and compares them.
#   compare-frames.sh LINUX_HOST LINUX_LIB WINDOWS_HOST.exe WINDOWS.dll WORK_DIR
# Exit 77 (skipped) when the DLL, the Windows host, Wine or Xvfb is missing.
set -uo pipefail
linux_host=$1 linux_lib=$2 win_host=$3 win_dll=$4 work=$5
here=$(cd "$(dirname "$0")" && pwd)
tolerance=${QIV_FRAME_TOLERANCE:-2}
frames=${QIV_FRAMES:-8}
# A 16:9 picture, and an odd-sized one whose analysis fields and scaled
# targets need rounding (done by each platform's own C runtime).
sizes=(${QIV_FRAME_SIZES:-160x90 97x61})
# Away from their defaults, so more of the frame is compared: Heat,
# Volume_3D and Studio_3D (the lit 3D look) and Render_Scale "50%" (the
# shared offscreen target keyed by the GL context, blitted up).
settings=(--set 4=0.9 --set 6=0.5 --set 12=0.6 --set 22=3)
for f in "$win_dll" "$win_host"; do
  [ -f "$f" ] || { echo "SKIP: $f not built (run scripts/build-windows)"; exit 77; }
done

rm -rf "$work"
mkdir -p "$work"
# Wine sees the host's file system as drive Z:, through absolute paths.
work=$(realpath "$work") win_dll=$(realpath "$win_dll") win_host=$(realpath "$win_host")

status=0
for size in "${sizes[@]}"; do
  linux_out=$work/$size/linux windows_out=$work/$size/windows
  mkdir -p "$linux_out" "$windows_out"
  "$linux_host" --plugin "$linux_lib" --out "$linux_out" --frames "$frames" --size "$size" \
    "${settings[@]}" ||
    { echo "FAIL: the Linux library did not render at $size"; exit 1; }

  "$here/wine-run.sh" "$win_host" --plugin "Z:$win_dll" --out "Z:$windows_out" \
    --frames "$frames" --size "$size" "${settings[@]}"
  rc=$?
  [ $rc -eq 77 ] && exit 77
  [ $rc -eq 0 ] || { echo "FAIL: the Windows DLL did not render at $size under Wine (exit $rc)"; exit 1; }

  echo "$size:"
  "$linux_host" --compare "$linux_out" "$windows_out" --tolerance "$tolerance" || status=1
done
exit $status
