#!/usr/bin/env bash
# The browser test on the arm64 tree: Debian's chromium (amd64) drives the
# page of the arm64 program, which runs under qemu through binfmt_misc. Left
# out of scripts/test-arm64.sh for its time; run that script first, it
# builds the tree and registers qemu.
#
#   bash scripts/test-arm64-browser.sh
set -euo pipefail
cd "$(dirname "$0")/.."
build="build-arm64"
[ -f "$build/CTestTestfile.cmake" ] ||
  { echo "no arm64 tree in $build: run bash scripts/test-arm64.sh first" >&2; exit 1; }
grep -qx enabled /proc/sys/fs/binfmt_misc/qemu-aarch64 2>/dev/null ||
  { echo "binfmt_misc does not run arm64 programs: see scripts/test-arm64.sh" >&2; exit 1; }
ninja -C "$build"
QT_QPA_PLATFORM=offscreen ctest --test-dir "$build" --output-on-failure -R '^web_(page|control)_in_browser$' \
  --no-tests=error
