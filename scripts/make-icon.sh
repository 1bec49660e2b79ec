#!/usr/bin/env bash
# Draws the 64 px icon from the SVG one. The PNG is kept in the repository,
# so neither the build nor the tests need this; run it after editing the SVG.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v rsvg-convert >/dev/null; then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends librsvg2-bin
fi
rsvg-convert -w 64 -h 64 packaging/fluvert.svg -o packaging/fluvert.png
