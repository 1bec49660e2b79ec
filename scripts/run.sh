#!/usr/bin/env bash
# Installs what is missing, builds Fluvert and starts it.
#
#   bash scripts/run.sh [options for the simulated column or fluvert]
#       on the simulated column in the folder demo/ (no hardware needed);
#       the simulator stops when the window closes; --mqtt, --mqtt-config,
#       --web and --output go to fluvert, the rest to the simulator
#   bash scripts/run.sh --real [fluvert options]
#       on a real TempKeeper and parallel port, in the current folder with
#       the operator's own mytunes.log
set -euo pipefail
caller=$PWD
cd "$(dirname "$0")/.."
repo=$PWD

real=0
args=()
for a in "$@"; do
  if [ "$a" = --real ]; then real=1; else args+=("$a"); fi
done

bash scripts/build.sh

if [ $real = 1 ]; then
  cd "$caller"
  exec "$repo/build/fluvert" "${args[@]}"
fi

exec bash scripts/demo-run.sh build demo "${args[@]}"
