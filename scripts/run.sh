#!/usr/bin/env bash
# Installs what is missing, builds Fluvert and starts it.
#
#   bash scripts/run.sh [options for the simulated column]
#       on the simulated column in the folder demo/ (no hardware needed);
#       the simulator stops when the window closes
#   bash scripts/run.sh --real [fluvert options]
#       on a real TempKeeper and parallel port, in the current folder with
#       the operator's own mytunes.log
#   --web ADDRESS:PORT goes to Fluvert in both: the web page for a phone
set -euo pipefail
caller=$PWD
cd "$(dirname "$0")/.."
repo=$PWD

real=0
args=()
fluvert_args=()
while [ $# -gt 0 ]; do
  case $1 in
    --real) real=1 ;;
    --web) fluvert_args+=("$1" "${2:-}"); [ $# -gt 1 ] && shift ;;
    --web=*) fluvert_args+=("$1") ;;
    *) args+=("$1") ;;
  esac
  shift
done

bash scripts/build.sh

if [ $real = 1 ]; then
  cd "$caller"
  exec "$repo/build/fluvert" "${fluvert_args[@]}" "${args[@]}"
fi

demo=$(bash scripts/demo-prepare.sh demo "${args[@]}" | tail -1)
cd "$demo"

# The simulator that runs the column now: the one started here, or the one
# the watchdog started in its place (it holds the lock).
stop_column() {
  local pid
  pid=$(cat column.state.lock 2>/dev/null || true)
  if [ -n "$pid" ] && [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = fluvert-column ]; then
    kill -TERM "$pid" 2>/dev/null || true
  fi
  kill -TERM "$column_pid" 2>/dev/null || true
  for _ in $(seq 50); do
    [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
}

./tempkeeper &
column_pid=$!
trap stop_column EXIT
for _ in $(seq 100); do
  [ -s keeper.log ] && break
  sleep 0.1
done
echo "The simulated column writes $demo/keeper.log; its messages go to $demo/column.out."
"$repo/build/fluvert" --port=none --port-trace port.trace "${fluvert_args[@]}" &
fluvert_pid=$!
# Ctrl+C or a TERM closes the window too; the simulator stops after it.
trap 'kill -TERM "$fluvert_pid" 2>/dev/null' INT TERM
while kill -0 "$fluvert_pid" 2>/dev/null; do
  wait "$fluvert_pid" || true
done
