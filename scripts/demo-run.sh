#!/usr/bin/env bash
# Runs Fluvert on the simulated column in a demo folder: prepares the folder,
# starts the simulator in TempKeeper's place and the controller beside it, and
# stops the simulator when the window closes.
#
#   bash scripts/demo-run.sh BIN_DIR DEMO_DIR [options]
#
# BIN_DIR holds fluvert and fluvert-column. The controller's own options
# (--mqtt, --mqtt-config, --web, --output, with their values, and
# --web-require-token, --web-control, --headless) go to fluvert;
# every other option goes to the simulator (see demo-prepare.sh).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ $# -ge 2 ] || { echo "usage: $0 BIN_DIR DEMO_DIR [options]" >&2; exit 2; }
bin=$(cd "$1" && pwd)
dir=$2
shift 2

fluvert_args=()
sim_args=()
while [ $# -gt 0 ]; do
  case $1 in
    --mqtt | --mqtt-config | --web | --output)
      [ $# -ge 2 ] || { echo "$1 needs a value" >&2; exit 2; }
      fluvert_args+=("$1" "$2")
      shift 2
      continue
      ;;
    --mqtt=* | --mqtt-config=* | --web=* | --output=*) fluvert_args+=("$1") ;;
    --web-require-token | --web-control | --headless) fluvert_args+=("$1") ;;
    *) sim_args+=("$1") ;;
  esac
  shift
done

demo=$(FLUVERT_BUILD_DIR="$bin" bash "$here/demo-prepare.sh" "$dir" "${sim_args[@]}" | tail -1)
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

# A Modbus TCP output on this machine is served by fluvert-modbus-relay, a
# relay board in software, which writes its coils as the port trace the
# column follows: the column is then driven through Modbus alone.
relay=()
for ((i = 0; i < ${#fluvert_args[@]}; i++)); do
  v=${fluvert_args[i]}
  case $v in
    --output) v=${fluvert_args[i + 1]} ;;
    --output=*) v=${v#--output=} ;;
    *) continue ;;
  esac
  case $v in
    modbus-tcp:127.0.0.1:* | modbus-tcp:localhost:*) ;;
    *) continue ;;
  esac
  address=${v#modbus-tcp:}
  address=${address%%,*}
  coil=0
  if [[ $v =~ ,coil=([0-9]+) ]]; then coil=${BASH_REMATCH[1]}; fi
  relay=(--listen "127.0.0.1:${address##*:}" --coil "$coil")
done
trace_args=(--port-trace port.trace)
if [ ${#relay[@]} -gt 0 ]; then
  "$bin/fluvert-modbus-relay" "${relay[@]}" --trace port.trace 2>>column.out &
  relay_pid=$!
  trap 'kill -TERM "$relay_pid" 2>/dev/null || true; stop_column' EXIT
  echo "fluvert-modbus-relay serves the coils on ${relay[1]} and writes them to $demo/port.trace."
  trace_args=()
fi
"$bin/fluvert" --port=none "${trace_args[@]}" "${fluvert_args[@]}" &
fluvert_pid=$!
# Ctrl+C or a TERM closes the window too; the simulator stops after it.
trap 'kill -TERM "$fluvert_pid" 2>/dev/null' INT TERM
while kill -0 "$fluvert_pid" 2>/dev/null; do
  wait "$fluvert_pid" || true
done
