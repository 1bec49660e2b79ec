#!/usr/bin/env bash
# Makes the Windows installer from a window build for Windows (with the
# stand-in port library built) and tests it
# under wine, in a wine prefix of its own: the silent install (/S), the
# program, its Start-menu shortcut starting in the user's data folder and
# the entry in the list of programs; the installed program's --version, and
# a start on a virtual display that shows the window and writes mytunes.log
# in the data folder; the silent uninstall, which leaves nothing under
# Program Files, no shortcut and no entry, and keeps the data folder.
#
#   bash scripts/test-windows-installer.sh BUILD_FOLDER QT_FOLDER
#
# scripts/test-windows.sh window runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "$1")
version=$(sed -nE 's/^project\(fluvert VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)

fail() {
  echo "installer: $*" >&2
  exit 1
}

setup=$(bash scripts/package-windows.sh "$build" "$2")
echo "installer: $(basename "$setup"), $(stat -c %s "$setup") bytes"

export WINEPREFIX=$build/wine-install WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset WINEPATH
# A prefix that still holds an install (a run that failed half-way) is
# made afresh: the uninstall is judged on a prefix that had nothing.
if [ -e "$WINEPREFIX/drive_c/Program Files/Fluvert" ]; then rm -rf "$WINEPREFIX"; fi
if [ ! -f "$WINEPREFIX/system.reg" ]; then wineboot --init >/dev/null 2>&1; fi
wineserver -w

win_var() { wine cmd /c echo "%$1%" 2>/dev/null | tr -d '\r'; }
local_app_data=$(win_var LOCALAPPDATA)
programs="$(winepath -u "$(win_var APPDATA)" 2>/dev/null)/Microsoft/Windows/Start Menu/Programs/Fluvert"
data=$(winepath -u "$local_app_data\\Fluvert" 2>/dev/null)
installed="$WINEPREFIX/drive_c/Program Files/Fluvert"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Fluvert'
# The data folder is emptied for the test, and only inside this prefix.
case $data in
  "$WINEPREFIX"/dosdevices/c:/*/Fluvert) rm -rf "$data" ;;
  *) fail "the data folder '$data' is not in the wine prefix" ;;
esac

started=$SECONDS
wine "$setup" /S
wineserver -w
echo "installer: silent install in $((SECONDS - started)) s"
for f in fluvert.exe uninstall.exe Qt6Widgets.dll platforms/qwindows.dll; do
  [ -f "$installed/$f" ] || fail "no $f under Program Files"
done
[ -d "$data" ] || fail "no data folder $local_app_data\\Fluvert"
[ -f "$programs/Fluvert.lnk" ] || fail "no Start-menu shortcut"
# The shortcut's working folder, a UTF-16 string in the link (after a
# byte of its length).
want=$local_app_data\\Fluvert
starts_in=no
while read -r text; do
  if [[ "${text,,}" == *"${want,,}" ]]; then starts_in=yes; fi
done < <(strings -el "$programs/Fluvert.lnk")
[ "$starts_in" = yes ] || fail "the shortcut does not start in $want"
wine reg query "$key" /reg:64 /v UninstallString >/dev/null 2>&1 || fail "no entry in the list of programs"

# Under set -e a failed start would end the test without a word.
said=$(wine 'C:\Program Files\Fluvert\fluvert.exe' --version 2>&1 | tr -d '\r') ||
  fail "the installed program's --version failed, saying '$said'"
[ "$said" = "fluvert $version" ] || fail "the installed program's --version said '$said'"

# Started as the shortcut starts it, in the data folder, with a stand-in
# port library in the system folder as a port library's own installer puts
# it; it quits as soon as its window has been painted.
system32=$WINEPREFIX/drive_c/windows/system32
cp "$build/standins/dlportio/dlportio.dll" "$system32/"
rm -f "$system32/calls.txt"
# Its output goes to a file: wine's own processes, which outlive it, would
# hold a pipe open.
log=$build/installer/start.log
# A wine desktop left by the programs before, without a display, would keep
# this one from ending: they are waited for.
wineserver -w
(cd "$data" && FLUVERT_QUIT_AFTER_SHOW=1 timeout 60 xvfb-run -a \
  wine 'C:\Program Files\Fluvert\fluvert.exe' >"$log" 2>&1) || fail "the start failed: $(cat "$log")"
wineserver -w
shown=$(tr -d '\r' <"$log")
grep -q '^shown after' <<<"$shown" || fail "the installed program showed no window: $shown"
[ -s "$data/mytunes.log" ] || fail "the installed program wrote no mytunes.log in the data folder"
# The register, all pins low, reached the port at the start.
grep -q '^DlPortWritePortUchar 888 0$' "$system32/calls.txt" 2>/dev/null ||
  fail "the installed program wrote nothing to the port library"
rm -f "$system32/dlportio.dll" "$system32/calls.txt"
echo "installer: the installed program $(grep '^shown after' <<<"$shown")"

wine 'C:\Program Files\Fluvert\uninstall.exe' /S
wineserver -w
if [ -e "$installed" ]; then
  fail "the uninstall left $(cd "$installed" && find . | tr '\n' ' ')"
fi
[ ! -e "$programs" ] || fail "the uninstall left the Start-menu folder"
if wine reg query "$key" /reg:64 >/dev/null 2>&1; then fail "the uninstall left the entry in the list of programs"; fi
[ -s "$data/mytunes.log" ] || fail "the uninstall took the user's settings"
echo "installer: uninstalled, Program Files clean, the data folder kept"
