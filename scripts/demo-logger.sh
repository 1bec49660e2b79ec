#!/usr/bin/env bash
# Runs Fluvert on fluvert-logger and owserver's fake DS18B20 sensors in a demo
# folder: real logging, the controller's watchdog, no hardware. The sensors
# read random temperatures between 20 and 30 degrees, so no limit stops the run.
#
#   bash scripts/demo-logger.sh BIN_DIR DEMO_DIR [fluvert options]
#
# BIN_DIR holds fluvert, fluvert-logger and fluvert-column (whose demo
# settings the folder starts from). The logger and owserver stop when the
# window closes.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ $# -ge 2 ] || { echo "usage: $0 BIN_DIR DEMO_DIR [fluvert options]" >&2; exit 2; }
bin=$(cd "$1" && pwd)
mkdir -p "$2"
dir=$(cd "$2" && pwd)
shift 2
owserver=$(command -v owserver || true)
[ -n "$owserver" ] || { echo "owserver is missing: bash scripts/deps.sh installs it" >&2; exit 1; }

# A free port on the loopback for owserver.
port=4305
while (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do port=$((port + 1)); done

logger_pid() {
  local pid
  pid=$(cat "$dir/keeper.log.lock" 2>/dev/null || true)
  if [ -n "$pid" ] && [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = fluvert-logger ]; then echo "$pid"; fi
}
cleanup() {
  local pid
  pid=$(logger_pid)
  [ -z "$pid" ] || kill -TERM "$pid" 2>/dev/null || true
  [ -z "${ow_pid:-}" ] || kill -TERM "$ow_pid" 2>/dev/null || true
}
trap cleanup EXIT

"$owserver" --fake=DS18B20,DS18B20,DS18B20,DS18B20,DS18B20 --temperature_low=20 \
  --temperature_high=30 -p "127.0.0.1:$port" --foreground --error_level=0 >"$dir/owserver.out" 2>&1 &
ow_pid=$!
for _ in $(seq 50); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  sleep 0.1
done

# The settings of the simulated column's demo: sensor and pin roles, paths.
FLUVERT_BUILD_DIR="$bin" bash "$here/demo-prepare.sh" "$dir" >/dev/null
rm -f "$dir/tempkeeper" "$dir/keeper.log"

# The sensors as the logger lists them, one per column.
mapfile -t sensors < <("$bin/fluvert-logger" --list --w1 "$dir/no-bus" --owserver "127.0.0.1:$port" |
  sed -n 's/^\(owserver:[^ ]*\)  [-0-9.]* °C$/\1/p')
[ ${#sensors[@]} -ge 5 ] || { echo "owserver shows ${#sensors[@]} sensors, not 5" >&2; exit 1; }
names=(Condenser Packing Tank Cooler Spare)
{
  echo "# fluvert-logger for the demo, written by scripts/demo-logger.sh."
  echo "[logger]"
  echo "log = keeper.log"
  echo "period = 2"
  echo "owserver = 127.0.0.1:$port"
  for i in 1 2 3 4 5; do
    echo "column$i = ${sensors[i - 1]}"
    echo "name$i = ${names[i - 1]}"
  done
} >"$dir/fluvert.ini"

# Path: the logger with its arguments, as the watchdog starts it.
path=$(printf "'%s' --config '%s'" "$bin/fluvert-logger" "$dir/fluvert.ini")
tmp="$dir/mytunes.log.tmp"
PROG="$path" awk 'BEGIN { RS = "\r?\n"; ORS = "\r\n" } NR == 3 { print ENVIRON["PROG"]; next } { print }' \
  "$dir/mytunes.log" >"$tmp"
mv "$tmp" "$dir/mytunes.log"

"$bin/fluvert-logger" --config "$dir/fluvert.ini" 2>>"$dir/logger.out" &
for _ in $(seq 50); do
  [ -s "$dir/keeper.log" ] && break
  sleep 0.1
done
echo "fluvert-logger writes $dir/keeper.log from owserver's fake sensors on 127.0.0.1:$port;"
echo "its journal is $dir/fluvert-logger.journal."

cd "$dir"
"$bin/fluvert" --port=none --port-trace port.trace "$@" &
fluvert_pid=$!
trap 'kill -TERM "$fluvert_pid" 2>/dev/null' INT TERM
while kill -0 "$fluvert_pid" 2>/dev/null; do
  wait "$fluvert_pid" || true
done
