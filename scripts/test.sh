#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: first the
# normal build, then the core's tests once more under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the whole tree built with clang (without
# the benchmarks) and its tests, then the Windows builds under wine, the
# window program's installer among them, then the arm64 build, its tests
# under qemu and its package.
set -euo pipefail
cd "$(dirname "$0")/.."
# Which folder includes which; fails on an include that points upward.
bash scripts/check-layers.sh
# Every picture and relative link of the README and docs/ resolves, and
# every page of the guide is reachable from the README.
bash scripts/check-docs.sh
bash scripts/build.sh
jobs=$(nproc)
QT_QPA_PLATFORM=offscreen ctest --test-dir build --output-on-failure -j "$jobs"
# The README's pictures are drawn as its commands draw them, into a folder
# of their own: a command that writes no picture fails here.
pictures=$(mktemp -d)
trap 'rm -rf "$pictures"' EXIT
bash scripts/pictures.sh "$pictures" >/dev/null

cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DFLUVERT_SANITIZE=ON \
  -DFLUVERT_WINDOW=OFF -DFLUVERT_BENCH=OFF >/dev/null
ninja -C build-sanitize
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize --output-on-failure -j "$jobs"

# The Debian package, unpacked and run as installed.
bash scripts/test-package.sh

cmake -S . -B build-clang -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DFLUVERT_BENCH=OFF >/dev/null
ninja -C build-clang
QT_QPA_PLATFORM=offscreen ctest --test-dir build-clang --output-on-failure -j "$jobs"

# The core, the simulator and their tests built for Windows, run under wine;
# the window program for Windows, its window tests and its installer.
bash scripts/test-windows.sh

# The whole tree built for arm64 (a Raspberry Pi), its tests run under qemu,
# its package made and checked.
bash scripts/test-arm64.sh
