#!/usr/bin/env bash
# Cross-builds Fluvert for arm64 (a Raspberry Pi with a 64-bit Debian 12)
# with Debian's cross compilers and the arm64 libraries installed through
# multiarch, runs every test program under qemu's user mode, then builds the
# arm64 package and checks it. Fails when a test fails, and when a test
# program wrote no report or ran no test.
#
#   bash scripts/test-arm64.sh
#
# Builds in build-arm64/. The browser tests (the page and its controls in
# chromium against the arm64 program) and the web page's network test (its
# figures are those of a native program) are left out here;
# scripts/test-arm64-browser.sh runs the browser tests on this tree.
#
# Test programs start programs of ours (fluvert, the relay tool): an arm64
# program started from inside qemu runs only when the kernel's binfmt_misc
# hands arm64 files to qemu. As root this script mounts binfmt_misc and
# enables qemu-aarch64 there; otherwise that must have been done (Debian's
# qemu-user-static and binfmt-support do it at install on a system with
# systemd), and the script stops with the commands to run when it is not.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build-arm64

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

# The host's own tools and the programs the tests start (mosquitto, openssl)
# come with the native build's packages.
bash scripts/deps.sh
packages=(g++-aarch64-linux-gnu qemu-user-static binfmt-support)
packages+=(qt6-base-dev:arm64 qt6-multimedia-dev:arm64 qt6-httpserver-dev:arm64
  qt6-websockets-dev:arm64 libgl-dev:arm64 libmodbus-dev:arm64 libgpiod-dev:arm64
  libmosquitto-dev:arm64 libcurl4-openssl-dev:arm64 libgtest-dev:arm64 libgmock-dev:arm64)
missing=()
for p in "${packages[@]}"; do installed "$p" || missing+=("$p"); done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  if ! dpkg --print-foreign-architectures | grep -qx arm64; then
    "${sudo_cmd[@]}" dpkg --add-architecture arm64
  fi
  "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
    --no-install-recommends "${missing[@]}"
fi
# The web page's chart library, as scripts/build.sh installs it.
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi

binfmt=/proc/sys/fs/binfmt_misc
if ! grep -qx enabled "$binfmt/qemu-aarch64" 2>/dev/null; then
  if [ "$(id -u)" -eq 0 ]; then
    if [ ! -e "$binfmt/register" ]; then
      mount -t binfmt_misc binfmt_misc "$binfmt" ||
        { echo "arm64: cannot mount binfmt_misc on $binfmt (a container without the right?)" >&2; exit 1; }
    fi
    update-binfmts --enable qemu-aarch64
  else
    cat >&2 <<EOF
arm64: the kernel's binfmt_misc does not hand arm64 programs to qemu, so the
tests that start a program of ours would fail. Run, as root:
  mount -t binfmt_misc binfmt_misc $binfmt    (when it is not mounted)
  update-binfmts --enable qemu-aarch64
or run this script as root.
EOF
    exit 1
  fi
fi

started=$SECONDS
# pkg-config answers with the arm64 libraries (the toolchain file sets the
# same for CMake's own runs of it).
export PKG_CONFIG_LIBDIR=/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DFLUVERT_BENCH=OFF >/dev/null
ninja -C "$build"
built_after=$((SECONDS - started))
# The kernel runs an arm64 program through qemu by itself, as a test program's
# child is run.
"$build/fluvert" --version >/dev/null ||
  { echo "arm64: $build/fluvert does not run through binfmt_misc" >&2; exit 1; }

status=0
reports=$build/test-reports
rm -rf "$reports"
mkdir -p "$reports"
jobs=$(nproc)
not_here='^(web_page_in_browser|web_control_in_browser|web_under_attack)$'
QT_QPA_PLATFORM=offscreen ctest --test-dir "$build" --output-on-failure -j "$jobs" \
  -E "$not_here" || status=1

# Every test program the build made must have written its report, with at
# least one test in it. CTest knows them by name.
built=0 reported=0 tests=0 failures=0
while read -r name; do
  built=$((built + 1))
  report=$reports/$name.xml
  if [ ! -s "$report" ]; then
    echo "arm64: $name wrote no test report: it did not run" >&2
    status=1
    continue
  fi
  head=$(grep -m1 '<testsuites' "$report")
  n=$(sed -E 's/.* tests="([0-9]+)".*/\1/' <<<"$head")
  f=$(sed -E 's/.* failures="([0-9]+)".*/\1/' <<<"$head")
  if [ "$n" -eq 0 ]; then
    echo "arm64: $name ran no test" >&2
    status=1
  fi
  reported=$((reported + 1)) tests=$((tests + n)) failures=$((failures + f))
done < <(ctest --test-dir "$build" -N -E "$not_here" |
  sed -nE 's/^ *Test +#[0-9]+: +([^ ]+)$/\1/p')
[ "$failures" -eq 0 ] || status=1
if [ "$built" -eq 0 ] || [ "$reported" -ne "$built" ]; then status=1; fi
tested_after=$((SECONDS - started))

# The arm64 package, from the same rules as the native one.
rm -f "$build"/fluvert_*_arm64.deb
(cd "$build" && cpack -G DEB >/dev/null)
bash scripts/test-package.sh "$(ls "$build"/fluvert_*_arm64.deb)" || status=1

echo "arm64: $reported of $built test programs ran, $tests tests, $failures failed" \
  "(built in ${built_after} s, tests run in $((tested_after - built_after)) s," \
  "package made and checked in $((SECONDS - tested_after)) s)"
exit $status
