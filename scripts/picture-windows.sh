#!/usr/bin/env bash
# Draws docs/window-wine.png: the main window as the window build for
# Windows draws it under wine, with Qt's Windows platform on a virtual
# display, at twice the size. Needs the window build
# (bash scripts/test-windows.sh window).
#
#   bash scripts/picture-windows.sh [PICTURE]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$PWD/build-windows-window
picture=$(realpath -m "${1:-docs/window-wine.png}")
qt=$(bash scripts/windows-deps.sh qt | sed -n 's/^qt=//p')
runtime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")
pthread=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libwinpthread-1.dll)")
export WINEPREFIX=$build/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPATH="Z:${qt//\//\\}\\bin;Z:${runtime//\//\\};Z:${pthread//\//\\}"
wineserver -w
rm -f "$picture"
# wine hands no QT_ variable to the program: cmd sets them inside.
(cd "$build" && timeout 120 xvfb-run -a -s "-screen 0 1600x1200x24" wine cmd /c \
  "set QT_QPA_PLATFORM=windows&& set QT_SCALE_FACTOR=2&& set FLUVERT_SCREENSHOT=Z:${picture//\//\\}&& window_window_test.exe --gtest_filter=Window.Screenshot" \
  >/dev/null 2>&1)
wineserver -w
[ -s "$picture" ] || { echo "no picture $picture was drawn" >&2; exit 1; }
echo "$picture"
