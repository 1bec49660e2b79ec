#!/usr/bin/env bash
# Builds the Debian package of Fluvert: build/fluvert_<version>_<arch>.deb.
# Install it with: sudo apt install ./build/fluvert_<version>_<arch>.deb
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh >&2
(cd build && cpack -G DEB >&2)
ls build/fluvert_*.deb | tail -1
