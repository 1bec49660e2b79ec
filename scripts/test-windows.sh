#!/usr/bin/env bash
# Cross-builds the core, the simulator and their tests for Windows with
# mingw-w64, 32-bit (i686) and 64-bit (x86_64), and runs every test program
# under wine. Fails when a test fails, and when fewer test programs reported
# than were built: a 32-bit program that wine cannot start may exit 0 without
# running anything.
#
#   bash scripts/test-windows.sh [i686] [x86_64]     (both when none is named)
#
# Each target builds in build-windows-<target>/, with GoogleTest built for it
# from Debian's googletest sources and a wine prefix of its own.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(i686 x86_64)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

packages=(cmake ninja-build googletest locales mingw-w64 wine wine64)
for t in "${targets[@]}"; do
  case $t in
    i686) packages+=(wine32:i386) ;;
    x86_64) ;;
    *) echo "unknown target '$t': use i686 or x86_64" >&2; exit 2 ;;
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
for t in "${targets[@]}"; do
  build=$root/build-windows-$t
  toolchain=$root/cmake/mingw-w64-$t.cmake
  gtest=$build/googletest

  if [ ! -f "$gtest/lib/cmake/GTest/GTestConfig.cmake" ]; then
    cmake -S /usr/src/googletest -B "$build/googletest-build" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_INSTALL_PREFIX="$gtest" -DBUILD_GMOCK=OFF >/dev/null
    ninja -C "$build/googletest-build" install >/dev/null
  fi

  started=$SECONDS
  cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DFLUVERT_CORE_ONLY=ON -DFLUVERT_WINDOW=OFF -DFLUVERT_BENCH=OFF \
    -DGTest_DIR="$gtest/lib/cmake/GTest" >/dev/null
  ninja -C "$build"
  built_after=$((SECONDS - started))

  export WINEPREFIX=$build/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  if [ ! -f "$WINEPREFIX/system.reg" ]; then wineboot --init >/dev/null 2>&1; fi
  wineserver -w

  reports=$build/test-reports
  rm -rf "$reports"
  mkdir -p "$reports"
  ctest --test-dir "$build" --output-on-failure -j "$jobs" || status=1
  wineserver -w

  # Every test program the build made must have written its report, with at
  # least one test in it. CTest knows them by name.
  built=0 reported=0 tests=0 failures=0
  while read -r name; do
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
  done < <(ctest --test-dir "$build" -N | sed -nE 's/^ *Test +#[0-9]+: +([^ ]+_test)$/\1/p')
  [ "$failures" -eq 0 ] || status=1
  if [ "$built" -eq 0 ] || [ "$reported" -ne "$built" ]; then status=1; fi
  summary+=("$t: $reported of $built test programs ran, $tests tests, $failures failed" \
    "  (built in ${built_after} s, tests run in $((SECONDS - started - built_after)) s)")
done

printf '%s\n' "${summary[@]}"
exit $status
