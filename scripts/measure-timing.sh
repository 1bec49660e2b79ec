#!/usr/bin/env bash
# Timing and cost of the real program: a demo run on the simulated column in
# PWM take-off at Interval 2, offscreen and in the background, with a bare Qt
# Widgets program (bench/bare_window.cpp) started beside it. Reports
#   - how far each valve edge falls from the time its phase was armed for
#     (open edge: tick + closed phase; close edge: tick + the whole cycle),
#   - the CPU the controller and the bare program use over the same minutes,
#     from /proc/<pid>/task/*/schedstat, and their ratio,
#   - how often each woke up, and the peak memory (VmHWM) of each.
#
#   bash scripts/measure-timing.sh [MINUTES] [--seconds S] [--steam] [--chart] [--journal HOURS]
#                                  [--bare-interval MS | --bare-tick | --bare-events] [--callgrind FILE]
#
# MINUTES: 10 by default (--seconds: the same in seconds). --steam runs steam
# take-off instead of PWM (its valve edges are not checked against a cycle). --chart opens the temperature chart once the system
# runs; --journal HOURS first writes a journal of that many hours of PWM
# take-off (a valve edge a second) for today, which the chart reads when it
# opens; soon after midnight the same number of lines is packed into the
# time since then, several a second. --bare-interval: the bare program's wake-up period (500 ms, about the
# controller's rate at Interval 2); --bare-tick: the bare program wakes as the
# tick does, four labels, one changed every 2000 ms and another 500 ms later;
# --bare-events: the bare program wakes when the controller's own events do in
# PWM take-off on the demo settings (the tick, the activity light's end 400 ms
# later, the run signal's pulse end at 1000 ms, the valve's edge at 1800 ms;
# in steam take-off the first two), to tell the cost of each wake-up apart
# from the number of them.
# --callgrind FILE runs the controller under valgrind's callgrind with the
# count switched on only for the measured time, and writes it to FILE (its
# CPU figures are then those of valgrind and say nothing).
#
# The mode is chosen and the system started by a small operator library
# loaded into the program (LD_PRELOAD), which clicks "Широтно-импульсное
# управление" and "Старт системы" once the window is up, as a person would.
# Needs a build (scripts/build.sh); FLUVERT_BUILD_DIR names another.
# FLUVERT_ARGS adds options to the program's command line (an --output).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${FLUVERT_BUILD_DIR:-$repo/build}" && pwd)  # absolute: the run goes on in another folder
export FLUVERT_BUILD_DIR=$build
seconds=600 chart=0 journal_hours=0 steam=0 callgrind=
bare_args=(--interval-ms 500)
usage="usage: $0 [MINUTES] [--seconds S] [--steam] [--chart] [--journal HOURS] [--bare-interval MS | --bare-tick | --bare-events] [--callgrind FILE]"
while [ $# -gt 0 ]; do
  case $1 in
    --chart) chart=1 ;;
    --steam) steam=1 ;;
    --journal) journal_hours=$2; shift ;;
    --seconds) seconds=$2; shift ;;
    --bare-interval) bare_args=(--interval-ms "$2"); shift ;;
    --bare-tick) bare_args=(--tick-ms 2000 --after-ms 500) ;;
    --bare-events) bare_args=(events) ;;
    --callgrind) callgrind=$(realpath -m "$2"); shift ;;
    [0-9]*) seconds=$(($1 * 60)) ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
  shift
done
if [ "${bare_args[0]}" = events ]; then
  bare_args=(--tick-ms 2000 --after-ms 400,1000,1800)
  [ "$steam" = 1 ] && bare_args=(--tick-ms 2000 --after-ms 400,1000)
fi
[ -x "$build/bare_window" ] || { echo "$build/bare_window is missing: build the benchmarks" >&2; exit 1; }
if [ -n "$callgrind" ] && ! command -v callgrind_control >/dev/null; then
  echo "--callgrind needs valgrind (Debian: apt-get install valgrind)" >&2
  exit 1
fi
work=$(mktemp -d)
dir="$work/column"
keep_dir=${KEEP_MEASURE_DIR:-0}

bash "$repo/scripts/demo-prepare.sh" "$dir" --reset-settings >/dev/null

cat >"$work/operator.cpp" <<'CPP'
// Clicks the controls named in FLUVERT_DEMO_CLICKS once the window is up.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QTimer>
#include <QWidget>

static void click_named() {
  const QStringList names =
      qEnvironmentVariable("FLUVERT_DEMO_CLICKS").split(' ', Qt::SkipEmptyParts);
  for (const QString& name : names) {
    bool done = false;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* a = w->findChild<QAction*>(name)) {
        a->trigger();
        done = true;
      } else if (auto* b = w->findChild<QAbstractButton*>(name)) {
        b->click();
        done = true;
      }
      if (done) break;
    }
    qInfo("operator: %s %s", qPrintable(name), done ? "clicked" : "not found");
  }
}
static void schedule() { QTimer::singleShot(1500, qApp, click_named); }
Q_COREAPP_STARTUP_FUNCTION(schedule)
CPP
# shellcheck disable=SC2046
g++ -std=c++17 -O1 -shared -fPIC "$work/operator.cpp" -o "$work/operator.so" \
  $(pkg-config --cflags --libs Qt6Widgets)

read -ra extra_args <<<"${FLUVERT_ARGS:-}"
cd "$dir"
if [ "$journal_hours" != 0 ]; then
  # Today's journal as a run of PWM take-off leaves it: the valve opens and
  # closes on every 2 s tick, with the four temperatures on every line.
  mkdir -p journal
  now_s=$(( $(date +%s) - $(date -d "$(date +%F) 00:00" +%s) ))
  awk -v day="$(date +%F)" -v now="$now_s" -v hours="$journal_hours" 'BEGIN {
    printf "time,event,T(1),T(2),T(3),T(4),port,text\r\n"
    # As many lines as the hours hold, a second apart; packed closer (several
    # a second) into the time since midnight when fewer hours have passed.
    lines = hours * 3600; step = 1; from = now - lines
    if (from < 0) { from = 0; step = (now - 60) / lines; if (step <= 0) step = 1 }
    for (n = 0; n < lines; n++) {
      t = int(from + n * step); if (t >= now - 60) break
      open = n % 2 == 0
      printf "%s %02d:%02d:%02d,%s,%.2f,%.2f,%.2f,%.2f,%d,\"%s\"\r\n", day, t / 3600, t / 60 % 60, t % 60,
        open ? "valve open" : "valve close", 79 + 0.1 * sin(n / 50), 78.7 + 0.2 * sin(n / 37),
        85 + 10 * n / (hours * 3600), 28 + 2 * sin(n / 300), open ? 65 : 66,
        open ? "Отбор открыт" : "Отбор закрыт"
    }
  }' >"journal/$(date +%F).csv"
  echo "journal: $(wc -l <"journal/$(date +%F).csv") lines, $(du -k "journal/$(date +%F).csv" | cut -f1) kB"
fi
clicks="SHIM Start_sys_button"
[ "$steam" = 1 ] && clicks="par Start_sys_button"
[ "$chart" = 1 ] && clicks+=" chart"
./tempkeeper &
column_pid=$!
runner=()
[ -n "$callgrind" ] && runner=(valgrind --tool=callgrind --instr-atstart=no
  "--callgrind-out-file=$callgrind")
QT_QPA_PLATFORM=offscreen FLUVERT_DEMO_CLICKS="$clicks" \
  LD_PRELOAD="$work/operator.so" "${runner[@]}" "$build/fluvert" --port=none --port-trace port.trace \
  "${extra_args[@]}" >fluvert.out 2>&1 &
fluvert_pid=$!
QT_QPA_PLATFORM=offscreen "$build/bare_window" "${bare_args[@]}" >bare.out 2>&1 &
bare_pid=$!
cleanup() {
  kill -TERM "$fluvert_pid" "$bare_pid" 2>/dev/null || true
  local pid
  pid=$(cat column.state.lock 2>/dev/null || echo "$column_pid")
  [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = fluvert-column ] && kill -TERM "$pid" 2>/dev/null
  kill -TERM "$column_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  if [ "$keep_dir" = 1 ]; then echo "run kept in $dir"; else rm -rf "$work"; fi
}
trap cleanup EXIT

# Nanoseconds on a CPU, summed over the program's threads (the scheduler's
# own count, finer than the 10 ms steps of /proc/<pid>/stat).
cpu_ns() { cat /proc/"$1"/task/*/schedstat | awk '{ ns += $1 } END { printf "%.0f", ns }'; }
# Times the program's threads were switched to, summed: its wake-ups.
wakeups() {
  cat /proc/"$1"/task/*/status | awk '/ctxt_switches/ { n += $2 } END { printf "%d", n }'
}
peak_kb() { awk '/VmHWM/ { print $2 }' /proc/"$1"/status; }
now_s() { date +%s.%N; }

sleep 15  # the window is up, PWM chosen, the system started and ticking
[ -n "$callgrind" ] && sleep 15  # slower under valgrind
for c in $clicks; do
  grep -q "$c clicked" fluvert.out || { echo "the operator could not click $c:"; cat fluvert.out; exit 1; }
done
ns0=$(cpu_ns "$fluvert_pid") bare0=$(cpu_ns "$bare_pid")
up0=$(wakeups "$fluvert_pid") bareup0=$(wakeups "$bare_pid")
[ -n "$callgrind" ] && callgrind_control -i on "$fluvert_pid" >/dev/null
wall0=$(now_s)
echo "measuring for $seconds s (fluvert pid $fluvert_pid, bare_window pid $bare_pid) ..."
sleep "$seconds"
ns1=$(cpu_ns "$fluvert_pid") bare1=$(cpu_ns "$bare_pid")
up1=$(wakeups "$fluvert_pid") bareup1=$(wakeups "$bare_pid")
wall1=$(now_s)
peak=$(peak_kb "$fluvert_pid") bare_peak=$(peak_kb "$bare_pid")
if [ -n "$callgrind" ]; then
  callgrind_control -i off "$fluvert_pid" >/dev/null
  callgrind_control -d "$fluvert_pid" >/dev/null
  sleep 2
  total=0
  # The file named FILE itself is written only when the program ends: empty
  # here, callgrind_annotate refuses it. The dumps are FILE.1 on.
  for f in "$callgrind"*; do
    n=$(callgrind_annotate "$f" 2>/dev/null | awk '/PROGRAM TOTALS/ && !done { gsub(",", "", $1); print $1; done = 1 }' || true)
    total=$((total + ${n:-0}))
  done
  echo "instructions (callgrind, $seconds s): $total"
fi
trace_start_ms=$(awk 'NR == 1 { print $1 }' port.trace)

awk -v t0="$ns0" -v t1="$ns1" -v b0="$bare0" -v b1="$bare1" -v w0="$wall0" -v w1="$wall1" \
  -v u0="$up0" -v u1="$up1" -v bu0="$bareup0" -v bu1="$bareup1" -v peak="$peak" \
  -v bpeak="$bare_peak" -v chart="$chart" 'BEGIN {
  cpu = (t1 - t0) / 1e9; bare = (b1 - b0) / 1e9; wall = w1 - w0
  printf "CPU: %.3f s of CPU in %.0f s: %.4f %% of one core%s\n", cpu, wall, 100 * cpu / wall,
    chart ? " (chart open)" : ""
  printf "bare Qt program beside it: %.3f s: %.4f %% of one core\n", bare, 100 * bare / wall
  printf "ratio controller / bare: %.2f\n", (bare > 0 ? cpu / bare : 0)
  printf "wake-ups per second: controller %.2f, bare %.2f\n", (u1 - u0) / wall, (bu1 - bu0) / wall
  printf "peak memory: controller %.1f MB, bare %.1f MB\n", peak / 1024, bpeak / 1024 }'

if [ "$steam" = 1 ]; then
  echo "steam take-off: $(wc -l <port.trace) port writes; column: $(tail -1 column.out)"
  exit 0
fi
# The trace: "ms byte". Pin 2 (bit 0) opens the valve, pin 3 (bit 1) closes
# it, pin 8 (bit 6) is the run signal raised by every tick.
awk -v cycle=2000 '
  function abs(v) { return v < 0 ? -v : v }
  {
    ms = $1; b = $2
    open = (int(b / 1) % 2 == 1) && (int(b / 2) % 2 == 0)
    run = int(b / 64) % 2
    if (run && !prev_run) { ticks++; tick[ticks] = ms }
    if (open && !prev_open && ticks > 0) { n++; o[n] = ms; ot[n] = tick[ticks] }
    if (!open && prev_open && n > 0 && !(n in x)) x[n] = ms
    prev_run = run; prev_open = open
  }
  END {
    for (k = 2; k <= ticks; k++) {
      jit = tick[k] - tick[k - 1] - cycle
      if (abs(jit) <= 2) tick_ok++
      tick_n++
    }
    for (k = 1; k <= n; k++) {
      if (!(k in x)) continue
      # The open phase as armed: the median of this cycle and its neighbours
      # of the same rate (a rate step moves it by 20 ms or more).
      m = 0
      for (j = k - 5; j <= k + 5; j++)
        if ((j in x) && abs((x[j] - o[j]) - (x[k] - o[k])) <= 10) v[++m] = x[j] - o[j]
      for (i = 1; i <= m; i++) for (j = i + 1; j <= m; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
      open_len = v[int((m + 1) / 2)]
      eo = o[k] - (ot[k] + cycle - open_len)
      ec = x[k] - (ot[k] + cycle)
      edges += 2
      if (abs(eo) <= 2) ok++
      if (abs(ec) <= 2) ok++
      if (abs(eo) > worst) worst = abs(eo)
      if (abs(ec) > worst) worst = abs(ec)
      ho[eo < -5 ? -5 : eo > 5 ? 5 : eo]++
      hc[ec < -5 ? -5 : ec > 5 ? 5 : ec]++
    }
    if (edges == 0) { print "no valve edges in the trace: PWM did not run"; exit 1 }
    printf "valve edges: %d, within 2 ms of their armed time: %.2f %%, worst %d ms\n", edges, 100 * ok / edges, worst
    printf "ticks: %d periods, within 2 ms of 2000 ms: %.2f %%\n", tick_n, tick_n ? 100 * tick_ok / tick_n : 0
    printf "lateness in ms (<=-5 .. >=5):"
    for (e = -5; e <= 5; e++) printf " %d:%d/%d", e, ho[e] + 0, hc[e] + 0
    printf "  (open/close)\n"
  }' port.trace
echo "trace from $trace_start_ms ms; column: $(tail -1 column.out)"
