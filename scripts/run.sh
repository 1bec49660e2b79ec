#!/usr/bin/env bash
# Installs what is missing, builds Fluvert and starts it in the folder demo/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
mkdir -p demo
cd demo
exec ../build/fluvert "$@"
