#!/usr/bin/env bash
# Cross-builds for Windows with mingw-w64 and runs the test programs under
# wine: the core, the simulator and their tests 32-bit (i686) and 64-bit
# (x86_64); and the window program, 64-bit (window), with its window tests,
# its installer, and the installer's silent install, a start of the
# installed program and the uninstall. Fails when a test fails, and when
# fewer test programs reported than were built: a 32-bit program that wine
# cannot start may exit 0 without running anything.
#
#   bash scripts/test-windows.sh [i686] [x86_64] [window]     (all when none is named)
#
# Each target builds in build-windows-<target>/, with GoogleTest built for it
# from Debian's googletest sources and a wine prefix of its own. The window
# build takes Qt, libmosquitto and libmodbus from scripts/windows-deps.sh,
# which builds them once into a cache outside the tree.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(i686 x86_64 window)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

packages=(cmake ninja-build googletest locales mingw-w64 wine wine64)
for t in "${targets[@]}"; do
  case $t in
    i686) packages+=(wine32:i386) ;;
    x86_64) ;;
    # The installer is a 32-bit program; the installed program's start
    # needs a display: a virtual one.
    window) packages+=(wine32:i386 nsis xvfb xauth binutils) ;;
    *) echo "unknown target '$t': use i686, x86_64 or window" >&2; exit 2 ;;
  esac
done
missing=()
for p in "${packages[@]}"; do installed "$p" || missing+=("$p"); done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  if [[ " ${missing[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${sudo_cmd[@]}" dpkg --add-architecture i386
  fi
  "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
    --no-install-recommends "${missing[@]}"
fi

jobs=$(nproc)
status=0
summary=()
# The window build's libraries, made once into the cache.
if [[ " ${targets[*]} " == *" window "* ]]; then
  deps_started=$SECONDS
  declare -A dep
  while IFS='=' read -r name folder; do dep[$name]=$folder; done < <(bash scripts/windows-deps.sh)
  deps_took=$((SECONDS - deps_started))
fi

for t in "${targets[@]}"; do
  build=$root/build-windows-$t
  gtest=$build/googletest
  if [ "$t" = window ]; then
    toolchain=$root/cmake/mingw-w64-x86_64-window.cmake
    # The web page's Qt modules are not built for mingw: it stays out, said.
    # pkg-config is asked again at every configure: a library rebuilt into
    # another folder (other options) is not taken from the CMake cache.
    options=(-DFLUVERT_WEB=OFF
      -DFLUVERT_MINGW_PREFIXES="${dep[qt]};${dep[mosquitto]};${dep[modbus]};${dep[curl]};${dep[json]}"
      -U "__pkg_config_checked_*")
    # The window's tests, the sound's among them, and the MQTT configuration's
    # on Windows; the core's run in x86_64.
    filter='^window_|^mqtt_config_windows_test$'
  else
    toolchain=$root/cmake/mingw-w64-$t.cmake
    options=(-DFLUVERT_CORE_ONLY=ON -DFLUVERT_WINDOW=OFF)
    filter=.
  fi

  if [ ! -f "$gtest/lib/cmake/GTest/GTestConfig.cmake" ]; then
    cmake -S /usr/src/googletest -B "$build/googletest-build" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_INSTALL_PREFIX="$gtest" -DBUILD_GMOCK=OFF >/dev/null
    ninja -C "$build/googletest-build" install >/dev/null
  fi

  started=$SECONDS
  cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DFLUVERT_BENCH=OFF "${options[@]}" \
    -DGTest_DIR="$gtest/lib/cmake/GTest" >/dev/null
  programs=()
  while read -r name; do programs+=("$name"); done < <(ctest --test-dir "$build" -N -R "$filter" |
    sed -nE 's/^ *Test +#[0-9]+: +([^ ]+_test)$/\1/p')
  if [ "$t" = window ]; then
    # The stand-in port library lets the installed program start as on a
    # PC with its port library installed.
    ninja -C "$build" fluvert standin_dlportio "${programs[@]}"
  else
    ninja -C "$build"
  fi
  built_after=$((SECONDS - started))

  export WINEPREFIX=$build/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  if [ ! -f "$WINEPREFIX/system.reg" ]; then wineboot --init >/dev/null 2>&1; fi
  wineserver -w
  if [ "$t" = window ]; then
    # Qt's DLLs and the mingw runtime, for the programs run from the build.
    runtime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")
    pthread=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libwinpthread-1.dll)")
    export WINEPATH="Z:${dep[qt]//\//\\}\\bin;Z:${runtime//\//\\};Z:${pthread//\//\\}"
  fi

  reports=$build/test-reports
  rm -rf "$reports"
  mkdir -p "$reports"
  ctest --test-dir "$build" --output-on-failure -j "$jobs" -R "$filter" || status=1
  wineserver -w

  # Every test program the build made must have written its report, with at
  # least one test in it. CTest knows them by name.
  built=0 reported=0 tests=0 failures=0
  for name in "${programs[@]}"; do
    built=$((built + 1))
    report=$reports/$name.xml
    if [ ! -s "$report" ]; then
      echo "$t: $name wrote no test report: it did not run" >&2
      status=1
      continue
    fi
    head=$(grep -m1 '<testsuites' "$report")
    n=$(sed -E 's/.* tests="([0-9]+)".*/\1/' <<<"$head")
    f=$(sed -E 's/.* failures="([0-9]+)".*/\1/' <<<"$head")
    if [ "$n" -eq 0 ]; then
      echo "$t: $name ran no test" >&2
      status=1
    fi
    reported=$((reported + 1)) tests=$((tests + n)) failures=$((failures + f))
  done
  [ "$failures" -eq 0 ] || status=1
  if [ "$built" -eq 0 ] || [ "$reported" -ne "$built" ]; then status=1; fi
  summary+=("$t: $reported of $built test programs ran, $tests tests, $failures failed" \
    "  (built in ${built_after} s, tests run in $((SECONDS - started - built_after)) s)")

  if [ "$t" = window ]; then
    unset WINEPATH
    installer_started=$SECONDS
    if bash scripts/test-windows-installer.sh "$build" "${dep[qt]}"; then
      summary+=("  libraries from the cache in ${deps_took} s; installer made and tested in $((SECONDS - installer_started)) s")
    else
      status=1
      summary+=("window: the installer's test FAILED")
    fi
  fi
done

printf '%s\n' "${summary[@]}"
exit $status
