#!/usr/bin/env bash
# The cost of the program with and without its window: the real program on
# the simulated column, a tick a second, once with the window (offscreen,
# started by its own button) and once --headless (started from the web page's
# command); for each, after ten seconds of running, SECONDS of ticks: the
# tick periods (from the port trace), the CPU and the resident memory.
#
#   bash scripts/measure-headless.sh [SECONDS]
#
# Needs a build with the tests (scripts/build.sh); FLUVERT_BUILD_DIR names another.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${FLUVERT_BUILD_DIR:-$repo/build}" && pwd)
export FLUVERT_BUILD_DIR=$build
seconds=${1:-60}
clicker="$build/tests/web/libfluvert_test_click_file.so"
[ -f "$clicker" ] || { echo "$clicker is missing: build the tests first" >&2; exit 1; }
work=$(mktemp -d)
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { node -e 'const s=require("net").createServer().listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})'; }

# One run: "window" or "headless".
run() {
  local face=$1 dir="$work/$1" port
  port=$(free_port)
  bash "$repo/scripts/demo-prepare.sh" "$dir" --reset-settings >/dev/null
  # Interval, line 74 of the settings: one tick a second.
  awk 'BEGIN { RS = "\r?\n"; ORS = "\r\n" } NR == 74 { print " 1 "; next } { print }' \
    "$dir/mytunes.log" >"$dir/mytunes.tmp" && mv "$dir/mytunes.tmp" "$dir/mytunes.log"
  cd "$dir"
  ./tempkeeper &
  local column_pid=$!
  pids+=("$column_pid")
  : >clicks
  local args=(--port=none --port-trace port.trace --web "127.0.0.1:$port" --web-control)
  if [ "$face" = headless ]; then
    "$build/fluvert" --headless "${args[@]}" >fluvert.out 2>&1 &
  else
    QT_QPA_PLATFORM=offscreen LD_PRELOAD="$clicker" FLUVERT_TEST_CLICK_FILE="$dir/clicks" \
      "$build/fluvert" "${args[@]}" >fluvert.out 2>&1 &
  fi
  local pid=$!
  pids+=("$pid")
  sleep 3
  if [ "$face" = headless ]; then
    node -e '
      const [port, token] = process.argv.slice(1);
      const base = `http://127.0.0.1:${port}`;
      (async () => {
        const s = await (await fetch(`${base}/api/status`)).json();
        const confirm = { mode: s.mode, target: s.target, thresholds: s.controls.thresholds.map((b) => b.value) };
        const r = await fetch(`${base}/api/control/start`, { method: "POST",
          headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
          body: JSON.stringify({ confirm }) });
        if (!r.ok) { console.error(await r.text()); process.exit(1); }
      })();' "$port" "$(cat web.token)"
  else
    echo Start_sys_button >>clicks
  fi
  sleep 10
  local ns0 w0 t0 ns1 w1 t1 rss hwm
  cpu_ns() { cat /proc/"$pid"/task/*/schedstat | awk '{ ns += $1 } END { printf "%.0f", ns }'; }
  ns0=$(cpu_ns); w0=$(date +%s%3N); t0=$(tail -n 1 port.trace | awk '{ print $1 }')
  sleep "$seconds"
  ns1=$(cpu_ns); w1=$(date +%s%3N); t1=$(tail -n 1 port.trace | awk '{ print $1 }')
  rss=$(awk '/^VmRSS:/ { print $2 }' /proc/"$pid"/status)
  hwm=$(awk '/^VmHWM:/ { print $2 }' /proc/"$pid"/status)
  echo "== $face: $seconds s running"
  awk -v a="$t0" -v b="$t1" '
    function abs(v) { return v < 0 ? -v : v }
    { if (NR == 1 || $1 - last > 500) { if ($1 >= a && $1 <= b) t[++k] = $1 } last = $1 }
    END {
      for (i = 2; i <= k; i++) { d = t[i] - t[i - 1] - 1000; n++; if (abs(d) <= 2) ok2++; if (abs(d) > w) w = abs(d) }
      printf "ticks: %d periods, within 2 ms of 1000 ms: %d, worst %d ms off\n", n, ok2, w
    }' port.trace
  awk -v a="$ns0" -v b="$ns1" -v w0="$w0" -v w1="$w1" 'BEGIN { printf "CPU: %.2f %% of one core\n", 100 * (b - a) / 1e6 / (w1 - w0) }'
  echo "resident memory: $rss kB at the end, peak $hwm kB"
  echo "libraries mapped: $(grep -c '\.so' /proc/"$pid"/maps | tr -d ' ') lines, $(awk '/\.so/ { print $6 }' /proc/"$pid"/maps | sort -u | wc -l) files"
  kill -TERM "$pid"
  wait "$pid" || true
  kill -TERM "$column_pid" 2>/dev/null || true
  cd "$work"
}

run window
run headless
