#!/usr/bin/env bash
# Makes the Windows installer fluvert-<version>-setup.exe with NSIS from a
# window build for Windows (scripts/test-windows.sh window makes one in
# build-windows-window/): the program, Qt's DLLs
# and the plugins the window needs (the Windows platform, the Windows style,
# the icon format), and the mingw runtime, all stripped.
#
#   bash scripts/package-windows.sh BUILD_FOLDER QT_FOLDER
#
# Prints the installer's path.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$(realpath "$1")
qt=$(realpath "$2")
triple=x86_64-w64-mingw32

if ! command -v makensis >/dev/null; then
  echo "makensis not found: install the Debian package nsis" >&2
  exit 1
fi
version=$(sed -nE 's/^project\(fluvert VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)
stage=$build/installer/stage
rm -rf "$build/installer"
mkdir -p "$stage/platforms" "$stage/styles" "$stage/imageformats"

cp "$build/fluvert.exe" "$stage/"
cp "$qt/bin/Qt6Core.dll" "$qt/bin/Qt6Gui.dll" "$qt/bin/Qt6Widgets.dll" "$stage/"
cp "$qt/plugins/platforms/qwindows.dll" "$stage/platforms/"
cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$stage/styles/"
cp "$qt/plugins/imageformats/qico.dll" "$stage/imageformats/"
for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
  path=$("$triple-g++-posix" -print-file-name="$dll")
  if [ ! -f "$path" ]; then
    echo "$dll not found beside the compiler: install the Debian package mingw-w64" >&2
    exit 1
  fi
  cp "$path" "$stage/"
done
find "$stage" -name '*.exe' -o -name '*.dll' | while read -r f; do "$triple-strip" "$f"; done
cp README.md "$stage/README.md"
cp docs/windows.md "$stage/windows.md"
cp packaging/copyright "$stage/copyright.txt"

# The uninstaller removes what was installed, file by file, deepest first.
(
  cd "$stage"
  find . -type f | sort | sed -e 's|^\./||' -e 's|/|\\|g' -e 's|.*|  Delete "$INSTDIR\\&"|'
  find . -mindepth 1 -type d | sort -r | sed -e 's|^\./||' -e 's|/|\\|g' -e 's|.*|  RMDir "$INSTDIR\\&"|'
) >"$build/installer/files.nsh"

out=$build/fluvert-$version-setup.exe
makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DSTAGE="$stage" \
  -DFILES="$build/installer/files.nsh" -DOUTFILE="$out" "$root/packaging/windows/fluvert.nsi" >&2
echo "$out"
