#!/usr/bin/env bash
# Installs what is missing, builds Fluvert and starts it.
#
#   bash scripts/run.sh [options for the simulated column or fluvert]
#       on the simulated column in the folder demo/ (no hardware needed);
#       the simulator stops when the window closes; --mqtt, --mqtt-config,
#       --web, --web-control, --headless and --output go to fluvert, the rest
#       to the simulator
#   bash scripts/run.sh --logger [fluvert options]
#       on fluvert-logger and owserver's fake DS18B20 sensors in the folder
#       demo-logger/: real logging and the watchdog, no hardware
#   bash scripts/run.sh --real [fluvert options]
#       on a real TempKeeper and parallel port, in the current folder with
#       the operator's own mytunes.log
set -euo pipefail
caller=$PWD
cd "$(dirname "$0")/.."
repo=$PWD

real=0
logger=0
args=()
# Fluvert runs in another folder: a relative --mqtt-config FILE is the caller's.
config_next=0
for a in "$@"; do
  if [ $config_next = 1 ] && [ "${a#/}" = "$a" ]; then a=$caller/$a; fi
  config_next=0
  case $a in
    --real) real=1; continue ;;
    --logger) logger=1; continue ;;
    --mqtt-config) config_next=1 ;;
    --mqtt-config=[!/]*) a=--mqtt-config=$caller/${a#--mqtt-config=} ;;
  esac
  args+=("$a")
done

bash scripts/build.sh

if [ $real = 1 ]; then
  cd "$caller"
  exec "$repo/build/fluvert" "${args[@]}"
fi

if [ $logger = 1 ]; then
  exec bash scripts/demo-logger.sh build demo-logger "${args[@]}"
fi

exec bash scripts/demo-run.sh build demo "${args[@]}"
