#!/usr/bin/env bash
# What the controller costs beside a bare Qt window, configuration by
# configuration: each row of the table runs scripts/measure-timing.sh (the
# program offscreen on the simulated column, the bare program started at the
# same moment and waking as the tick does) RUNS times and prints the medians:
# the CPU of each from /proc/<pid>/task/*/schedstat and their ratio, the
# wake-ups per second of each, and the peak memory of each.
#
#   bash scripts/measure-cost.sh [--seconds S] [--runs N] [--only NAME,...] [--serial] [--bare-events]
#
#   pwm      window only, PWM take-off
#   steam    steam take-off, regulating
#   chart    PWM take-off with the chart open on a 10-hour journal
#   mqtt     PWM take-off publishing to a mosquitto of its own on a free port
#   web0     PWM take-off with the web page on loopback and no client
#   web10    PWM take-off with the web page and 10 WebSocket clients on loopback
#   web100   the same with 100 clients, which open as phones do (10 at once,
#            then 8 a second) from the program's start, so that all of them,
#            those the page takes and those it refuses, are in before the
#            measured time; it serves 64 at most and refuses the rest at the
#            handshake
#   modbus   PWM take-off driving a relay board over Modbus TCP: the project's own
#            fluvert-modbus-relay on a free port, answering
#
# --bare-events: each bare program wakes when the controller's own events do
# (measure-timing.sh --bare-events) instead of twice a tick, which tells the
# cost of a wake-up apart from the number of them.
# S: 60 by default; N: 3. The rows of one round run at the same time (each
# beside its own bare program) unless --serial; the rounds follow each other.
# Needs a build (scripts/build.sh); FLUVERT_BUILD_DIR names another.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${FLUVERT_BUILD_DIR:-$repo/build}" && pwd)
seconds=60 runs=3 only="pwm,steam,chart,mqtt,web10,web100,modbus" serial=0 bare=--bare-tick
while [ $# -gt 0 ]; do
  case $1 in
    --seconds) seconds=$2; shift ;;
    --runs) runs=$2; shift ;;
    --only) only=$2; shift ;;
    --serial) serial=1 ;;
    --bare-events) bare=--bare-events ;;
    *) echo "usage: $0 [--seconds S] [--runs N] [--only NAME,...] [--serial] [--bare-events]" >&2; exit 2 ;;
  esac
  shift
done
IFS=, read -ra rows <<<"$only"
out=$(mktemp -d)
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$out"
}
trap cleanup EXIT

free_port() {
  node -e 'const s=require("net").createServer().listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})'
}

# One run of one row: its measure-timing.sh output in $out/ROW.RUN.
run_row() {
  local row=$1 run=$2 log="$out/$1.$2"
  local args=(--seconds "$seconds" "$bare")
  local broker_pid="" port="" clients_pid=""
  case $row in
    pwm) ;;
    steam) args+=(--steam) ;;
    chart) args+=(--chart --journal 10) ;;
    mqtt)
      port=$(free_port)
      printf 'listener %s 127.0.0.1\nallow_anonymous true\npersistence false\n' "$port" >"$out/mosquitto.$run.conf"
      mosquitto -c "$out/mosquitto.$run.conf" >"$out/mosquitto.$run.log" 2>&1 &
      broker_pid=$!
      sleep 0.5
      export FLUVERT_ARGS="--mqtt 127.0.0.1:$port" ;;
    web0)
      port=$(free_port)
      export FLUVERT_ARGS="--web 127.0.0.1:$port" ;;
    web10)
      port=$(free_port)
      export FLUVERT_ARGS="--web 127.0.0.1:$port"
      # The clients connect once the program listens and stay for the measured time.
      # They say what they got at the end of the measured time (15 s in).
      (sleep 14 && exec node "$repo/scripts/web-load-clients.mjs" "ws://127.0.0.1:$port/ws" 10 \
        "$((seconds + 1))" >"$out/clients.$row.$run.json" 2>&1) &
      clients_pid=$! ;;
    web100)
      port=$(free_port)
      export FLUVERT_ARGS="--web 127.0.0.1:$port"
      # From the moment the program listens: the 90 after the first 10 take 11 s.
      local end=$(($(date +%s) + 15 + seconds))
      (for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.1; done
        exec node "$repo/scripts/web-load-clients.mjs" "ws://127.0.0.1:$port/ws" 100 \
        "$((end - $(date +%s)))" 125 >"$out/clients.$row.$run.json" 2>&1) &
      clients_pid=$! ;;
    modbus)
      [ -x "$build/fluvert-modbus-relay" ] || { echo "FAILED: $build/fluvert-modbus-relay is missing" >"$log"; return 0; }
      port=$(free_port)
      "$build/fluvert-modbus-relay" --listen "127.0.0.1:$port" --trace "$out/relay.$run.trace" \
        >"$out/relay.$run.log" 2>&1 &
      broker_pid=$!
      sleep 0.5
      export FLUVERT_ARGS="--output=modbus-tcp:127.0.0.1:$port" ;;
    *) echo "unknown row $row" >&2; return 1 ;;
  esac
  bash "$repo/scripts/measure-timing.sh" "${args[@]}" >"$log" 2>&1 || echo "FAILED" >>"$log"
  [ -n "$clients_pid" ] && { kill -TERM "$clients_pid" 2>/dev/null || true; wait "$clients_pid" 2>/dev/null || true; }
  [ -n "$broker_pid" ] && { kill -TERM "$broker_pid" 2>/dev/null || true; wait "$broker_pid" 2>/dev/null || true; }
  return 0
}

for ((r = 1; r <= runs; r++)); do
  echo "round $r of $runs: ${rows[*]} ($seconds s each) ..." >&2
  pids=()
  for row in "${rows[@]}"; do
    if [ "$serial" = 1 ]; then
      (unset FLUVERT_ARGS; run_row "$row" "$r")
    else
      (unset FLUVERT_ARGS; run_row "$row" "$r") &
      pids+=($!)
    fi
  done
  for p in "${pids[@]}"; do wait "$p" || true; done
  pids=()
done

declare -A names=([pwm]="window only, PWM take-off" [steam]="steam take-off, regulating"
  [chart]="chart open (10-hour journal)" [mqtt]="--mqtt (local mosquitto)"
  [web0]="--web, no client" [web10]="--web, 10 clients" [web100]="--web, 100 clients"
  [modbus]="a Modbus TCP relay board")
echo "$(date -u +%F) $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg); $runs runs of $seconds s, medians"
printf '| %-30s | %-14s | %-16s | %-12s | %-14s |\n' "Configuration" "CPU vs bare" "ratios" \
  "Wake-ups/s" "Memory MB"
printf '|%s|%s|%s|%s|%s|\n' "--------------------------------" "----------------" \
  "------------------" "--------------" "----------------"
for row in "${rows[@]}"; do
  for ((r = 1; r <= runs; r++)); do
    f="$out/$row.$r"
    if grep -q FAILED "$f"; then
      echo "$row run $r failed:" >&2
      cat "$f" >&2
      continue
    fi
    awk '/^ratio controller/ { ratio = $NF }
      /^wake-ups per second/ { gsub(",", ""); up = $5; bup = $7 }
      /^peak memory/ { gsub(",", ""); mem = $4; bmem = $7 }
      END { print ratio, up, bup, mem, bmem }' "$f"
  done | awk -v name="${names[$row]:-$row}" '
    function median(a, n,   i, j, t) {
      for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
      return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
    }
    NF == 5 { n++; r[n] = $1; all = all (all ? " " : "") $1; u[n] = $2; b[n] = $3; m[n] = $4; bm[n] = $5 }
    END {
      if (!n) { printf "| %-30s | %-14s |\n", name, "no run"; exit }
      printf "| %-30s | %-14s | %-16s | %5.2f (%4.2f) | %5.1f (%4.1f) |\n", name, sprintf("%.2fx", median(r, n)),
        all, median(u, n), median(b, n), median(m, n), median(bm, n)
    }'
done
if [ "$bare" = --bare-events ]; then
  echo "(bare: a Qt window of four labels, one changed every 2000 ms and others 400, 1000 and 1800 ms later, 400 and 1000 beside steam take-off, as the controller's own events fall; in brackets)"
else
  echo "(bare: a Qt window of four labels, one changed every 2000 ms and another 500 ms later; in brackets)"
fi

# The web rows: the controller's CPU in ms a minute (median), and what a
# client served adds to it beside the row without one.
web_cpu() {
  local row=$1 r f
  for ((r = 1; r <= runs; r++)); do
    f="$out/$row.$r"
    [ -f "$f" ] && ! grep -q FAILED "$f" &&
      awk '/^CPU: / { printf "%.3f\n", 60000 * $2 / $7 }' "$f" || true
  done | sort -n | awk '{ a[++n] = $1 } END { if (n) print (n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2) }'
}
served() {  # the clients the page took, median over the runs
  local row=$1 r
  for ((r = 1; r <= runs; r++)); do
    sed -n 's/.*"served":\([0-9]*\).*/\1/p' "$out/clients.$row.$r.json" 2>/dev/null || true
  done | sort -n | awk '{ a[++n] = $1 } END { if (n) print a[int((n + 1) / 2)] }'
}
base=$(web_cpu web0)
for row in "${rows[@]}"; do
  case $row in web0 | web10 | web100) ;; *) continue ;; esac
  cpu=$(web_cpu "$row")
  [ -n "$cpu" ] || continue
  n=$(served "$row")
  line="$row: CPU $cpu ms a minute"
  if [ -n "$n" ]; then
    line+=", $n clients served"
    [ -n "$base" ] && [ "$n" -gt 0 ] && line+=$(awk -v c="$cpu" -v b="$base" -v n="$n" 'BEGIN { printf ", %.2f ms a minute per client beside web0", (c - b) / n }')
    line+=" ($(cat "$out/clients.$row.1.json" 2>/dev/null))"
  fi
  echo "$line"
done
