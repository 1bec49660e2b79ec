#!/usr/bin/env bash
# Prepares a folder for a run of Fluvert on the simulated column:
#   tempkeeper   starts fluvert-column with the given options; the settings name
#                it as TempKeeper's program, so the logger watchdog restarts it
#   mytunes.log  the settings: paths to the simulator's log and program, pin and
#                sensor roles, thresholds that suit the simulated column
# and clears the last run's log, port trace and state, so the column starts cold.
#
#   bash scripts/demo-prepare.sh FOLDER [--reset-settings] [--resume] [simulator options]
#
# An existing mytunes.log keeps the operator's settings; only its two paths are
# set anew (--reset-settings writes it afresh, as does a change of the time
# factor or the plumbing, which the settings are scaled for). --resume keeps
# the last run.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 1 ] || { echo "usage: $0 FOLDER [--reset-settings] [--resume] [simulator options]" >&2; exit 2; }
mkdir -p "$1"
dir=$(cd "$1" && pwd)
shift

reset=0
resume=0
sim_args=(--time-factor 10)
for a in "$@"; do
  case $a in
    --reset-settings) reset=1 ;;
    --resume) resume=1 ;;
    --fresh) ;;  # every start but a --resume is fresh; a restart must go on with the run
    *) sim_args+=("$a") ;;
  esac
done

column="${FLUVERT_BUILD_DIR:-$repo/build}/fluvert-column"
[ -x "$column" ] || { echo "$column is missing: run scripts/build.sh first" >&2; exit 1; }
"$column" "${sim_args[@]}" --help >/dev/null  # refuses bad options before anything is written

# The watchdog starts the program with no arguments, so the options live here.
{
  echo '#!/usr/bin/env bash'
  echo '# TempKeeper for the demo: the simulated column. Written by scripts/demo-prepare.sh.'
  echo 'cd "$(dirname "$0")" || exit 1'
  echo 'exec >>column.out 2>&1'
  printf 'exec %q' "$column"
  printf ' %q' "${sim_args[@]}"
  echo
} >"$dir/tempkeeper"
chmod +x "$dir/tempkeeper"

# The controller counts in real milliseconds and ticks, the column in its own
# faster time: lift travel, steam pulses and the wait between rate changes are
# scaled so that they do to the column what they would at its own pace.
factor=1 plumbing=liquid
for ((i = 0; i < ${#sim_args[@]}; i++)); do
  case ${sim_args[i]} in
    --time-factor) factor=${sim_args[i + 1]} ;;
    --time-factor=*) factor=${sim_args[i]#*=} ;;
    --takeoff) plumbing=${sim_args[i + 1]} ;;
    --takeoff=*) plumbing=${sim_args[i]#*=} ;;
  esac
done
scaled() { awk -v v="$1" -v f="$factor" 'BEGIN { r = int(v / f + 0.5); print r < 1 ? 1 : r }'; }
lift_speed=$(scaled 1000)
wait_def=$(awk -v f="$factor" 'BEGIN { w = int(11 / f + 0.5) - 1; print w < 0 ? 0 : w }')
time3_def=2000 voda_vkl_def=1000 step_up=1000 step_d=4000
if [ "$plumbing" = steam ]; then
  # The steps are shared with PWM take-off (there in thousandths of a
  # percent), so they are scaled only for a column plumbed for steam.
  time3_def=$(scaled 2000) voda_vkl_def=$(scaled 1000) step_up=$(scaled 1000) step_d=$(scaled 4000)
fi

log_path="$dir/keeper.log"
program_path="$dir/tempkeeper"

write_settings() {
  local t=True f=False
  local -a lines=(
    " 0 " "$log_path" "$program_path"
    $f $f $t                              # control target: both rows
    $t $f $f $f $f $f $f $f               # ps: valve open on pin 2
    $f $t $f $f $f $f $f $f               # pf: valve close on pin 3
    $f $f $t $f $f $f $f $f               # ss: system stop (heater off) on pin 4
    $f $f $f $t $f $f $f $f               # lu: lift up on pin 5
    $f $f $f $f $t $f $f $f               # ld: lift down on pin 6
    $f $f $f $f $f $t $f $f               # zm: coil cooling on pin 7
    $f $f $f $f $f $f $t $f               # puls: run signal on pin 8
    "79" "78.7" "95" "45" "30"            # T2(1..5)
    " 790 " " 787 " " 950 " " 450 " " 300 "  # V(1..5): condenser, packing, tank, cooler stop, cooling
    "2" " 2 "                             # Inter, Interval
    $t $f $f $f $f                        # da: sensor 1
    $f $t $f $f $f                        # na: sensor 2
    $f $f $t $f $f                        # kub: sensor 3
    $f $f $f $t $f                        # kul: sensor 4
    "$time3_def" "60" "$voda_vkl_def" "$step_up" "$step_d"  # time3_def peregrev_def voda_vkl_def step_up step_d
    " 990 " " 1 "                         # hot, Ch_log
    "4" "1" "$lift_speed" "60" "$wait_def"  # lift_up_def lift_down_def lift_speed net_vodi_def wait_def
    " 1 " " 1 " " 1 " "5"                 # wait_ch Ch_pulse dopusk time_error_def
  )
  [ ${#lines[@]} -eq 110 ] || { echo "settings have ${#lines[@]} lines, not 110" >&2; exit 1; }
  printf '%s\r\n' "${lines[@]}" >"$dir/mytunes.log"
}

settings="$dir/mytunes.log"
made_for="time factor $factor, $plumbing take-off"
if [ $reset = 1 ] || [ ! -f "$settings" ] || [ "$(wc -l <"$settings")" -lt 110 ] ||
  [ "$(cat "$dir/settings-made-for" 2>/dev/null)" != "$made_for" ]; then
  write_settings
  echo "$made_for" >"$dir/settings-made-for"
else
  # The folder may have moved: the paths are set anew, the rest is the operator's.
  tmp="$settings.tmp"
  LOG="$log_path" PROG="$program_path" awk 'BEGIN { RS = "\r?\n"; ORS = "\r\n" }
    NR == 2 { print ENVIRON["LOG"]; next }
    NR == 3 { print ENVIRON["PROG"]; next }
    { print }' "$settings" >"$tmp"
  mv "$tmp" "$settings"
fi

if [ $resume = 0 ]; then
  rm -f "$dir/keeper.log" "$dir/port.trace" "$dir/column.state" "$dir/column.out"
fi
echo "$dir"
