#!/usr/bin/env bash
# Load on the web page: the real program offscreen on the simulated column,
# a tick a second, the web page on 127.0.0.1; a minute without clients, then
# a minute with 50 WebSocket clients (or CLIENTS for SECONDS). For each
# minute it reports the tick periods (from the port trace: every tick writes
# the port at its start, and the only other writes come within a few hundred
# ms after it), the controller's CPU and its resident memory.
#
#   bash scripts/measure-web-load.sh [CLIENTS] [SECONDS]
#
# Needs a build with the tests (scripts/build.sh); FLUVERT_BUILD_DIR names another.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${FLUVERT_BUILD_DIR:-$repo/build}" && pwd)
export FLUVERT_BUILD_DIR=$build
clients=${1:-50}
seconds=${2:-60}
clicker="$build/tests/web/libfluvert_test_click_file.so"
[ -f "$clicker" ] || { echo "$clicker is missing: build the tests first" >&2; exit 1; }
work=$(mktemp -d)
dir="$work/column"
bash "$repo/scripts/demo-prepare.sh" "$dir" --reset-settings >/dev/null
# Interval, line 74 of the settings: one tick a second.
awk 'BEGIN { RS = "\r?\n"; ORS = "\r\n" } NR == 74 { print " 1 "; next } { print }' \
  "$dir/mytunes.log" >"$dir/mytunes.tmp" && mv "$dir/mytunes.tmp" "$dir/mytunes.log"
port=$(node -e 'const s=require("net").createServer().listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})')

cd "$dir"
./tempkeeper &
column_pid=$!
: >clicks
QT_QPA_PLATFORM=offscreen LD_PRELOAD="$clicker" FLUVERT_TEST_CLICK_FILE="$dir/clicks" \
  "$build/fluvert" --port=none --port-trace port.trace --web "127.0.0.1:$port" >fluvert.out 2>&1 &
fluvert_pid=$!
cleanup() {
  kill -TERM "$fluvert_pid" 2>/dev/null || true
  local pid
  pid=$(cat column.state.lock 2>/dev/null || echo "$column_pid")
  [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = fluvert-column ] && kill -TERM "$pid" 2>/dev/null
  kill -TERM "$column_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  if [ "${KEEP_MEASURE_DIR:-0}" = 1 ]; then echo "run kept in $dir"; else rm -rf "$work"; fi
}
trap cleanup EXIT

sleep 3
echo Start_sys_button >>clicks
sleep 10  # running and ticking

cpu_ns() { cat /proc/"$fluvert_pid"/task/*/schedstat | awk '{ ns += $1 } END { printf "%.0f", ns }'; }
rss_kb() { awk '/^VmRSS:/ { print $2 }' /proc/"$fluvert_pid"/status; }
now_ms() { date +%s%3N; }
trace_ms() { tail -n 1 port.trace | awk '{ print $1 }'; }

# One phase: the ticks whose edges fall between its start and end in the trace.
phase() {
  local name=$1 n=$2
  local t0 ns0 w0 rss0 rss_max rss_in=
  t0=$(trace_ms)
  ns0=$(cpu_ns)
  w0=$(now_ms)
  rss0=$(rss_kb)
  rss_max=$rss0
  local summary=""
  if [ "$n" -gt 0 ]; then
    node "$repo/scripts/web-load-clients.mjs" "ws://127.0.0.1:$port/ws" "$n" "$seconds" >clients.json &
    local node_pid=$!
  fi
  for ((s = 0; s < seconds; s += 5)); do
    sleep 5
    local r
    r=$(rss_kb)
    [ "$s" -eq 5 ] && rss_in=$r
    [ "$r" -gt "$rss_max" ] && rss_max=$r
  done
  if [ "$n" -gt 0 ]; then
    wait "$node_pid"
    summary=$(cat clients.json)
  fi
  local t1 ns1 w1 rss1
  t1=$(trace_ms)
  ns1=$(cpu_ns)
  w1=$(now_ms)
  rss1=$(rss_kb)
  [ "$rss1" -gt "$rss_max" ] && rss_max=$rss1
  echo "== $name: $n clients for $seconds s"
  awk -v a="$t0" -v b="$t1" -v cycle=1000 '
    function abs(v) { return v < 0 ? -v : v }
    { if (NR == 1 || $1 - last > 500) { if ($1 >= a && $1 <= b) t[++k] = $1 } last = $1 }
    END {
      for (i = 2; i <= k; i++) { d = t[i] - t[i - 1] - cycle; n++; if (abs(d) <= 2) ok2++; if (abs(d) <= 10) ok10++; if (abs(d) > w) w = abs(d) }
      printf "ticks: %d periods, within 2 ms of 1000 ms: %d, within 10 ms: %d, worst %d ms off\n", n, ok2, ok10, w
    }' port.trace
  awk -v a="$ns0" -v b="$ns1" -v w0="$w0" -v w1="$w1" 'BEGIN { printf "CPU: %.2f %% of one core\n", 100 * (b - a) / 1e6 / (w1 - w0) }'
  echo "resident memory: $rss0 kB before, $rss_in kB 10 s in, $rss1 kB at the end, at most $rss_max kB"
  [ -n "$summary" ] && echo "clients: $summary"
  return 0
}

phase "without clients" 0
phase "with clients" "$clients"
grep -q "Start_sys_button\|no control" fluvert.out && { echo "the operator could not click:"; cat fluvert.out; } || true
