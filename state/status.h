// One snapshot of the column as every observer sees it: the window, the
// chart, the journal, the web page and MQTT. It is plain data derived from
// the control state after every event; an observer never reads the control
// state itself, so a front end on another thread only ever holds a copy.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fluvert {

class Core;

enum class TakeoffMode { Liquid, Steam, Pwm };
// Which rows govern the take-off: the reflux condenser, the packing or both.
enum class ControlTarget { Condenser, Packing, Both };
enum class LiftMotion { Idle, Up, Down };

struct RowStatus {
  int row = 0;              // 1 reflux condenser, 2 packing, 3 tank, 4 cooler output
  std::string name;         // the row's label in the window ("Дефлегм", ...)
  int sensor_column = 0;    // the log column (1..5) its role reads, 0 for none
  bool in_use = false;      // the row takes part in the checks
  std::string reading;      // the temperature caption as the window shows it
  double value_c = 0;       // the caption's leading number, degrees Celsius
  bool read_error = false;  // in use and reading 0
  double threshold_c = 0;   // V(row) / 10; for row 4 the stop limit V(4)
  std::optional<double> cooling_threshold_c;              // row 4 only: V(5) / 10, coil cooling on
  bool above_threshold = false;                           // in use and value above threshold_c
  std::uint8_t back_r = 255, back_g = 255, back_b = 255;  // the row's colour
};

// Whether two rows hold the same fields, their numbers to the bit (-0 is no
// 0): a front end's text of the one is that of the other.
bool identical(const RowStatus& a, const RowStatus& b);

// A stop that is being counted down: what it guards and what is left of it,
// counted as the tick will count it if nothing changes.
struct Countdown {
  std::string id;     // "peregrev", "net_vodi" or "time_error": stable, for topics
  std::string limit;  // the stop it leads to, in the stop's own words
  int remaining_ticks =
      0;                   // the tick that stops comes remaining_ticks ticks from now (1: the next)
  double remaining_s = 0;  // the same in seconds at the current tick period
  // time_error only: ticks until TempKeeper is restarted on the way to the
  // stop, -1 when the restart has been made.
  int restart_ticks = -1;
  // What the operator reads, the same in every front end:
  // "Остановка «Перегрев холодильника» через 60 циклов (120 с)".
  std::string text;
};

struct PinStatus {
  int pin = 0;                     // connector pin 2..9
  bool high = false;               // its level in the register
  std::vector<std::string> roles;  // "ps", "pf", "ss", "lu", "ld", "zm", "puls"
};

// The run phase, while the phases are turned on or a set point is learned.
struct PhaseStatus {
  std::string id;    // "heating", "settling", "takeoff"; empty: no phases
  std::string name;  // "Разгон", "Работа на себя", "Отбор"
  long long elapsed_ms = 0;
  std::string waits_for;  // what ends the phase; empty in take-off
  std::string text;       // one line for the countdown strip
  // The learned temperature of rows 1 and 2, when they have one.
  std::array<std::optional<double>, 2> learned_c{};
};

// The air pressure and the correction of the learned thresholds.
struct PressureStatus {
  bool in_use = false;  // a barometer is configured
  std::string source;   // its name ("IIO", "MQTT ...")
  bool known = false;   // a good reading has come
  double hpa = 0;
  double correction_c = 0;  // what the pressure adds to the learned thresholds now
  bool stopped = false;     // a fault has stopped the correction
  std::string text;         // one line for the operator
};

// A bar of the window's main view as the operator moves it.
struct BarStatus {
  int value = 0;
  int min = 0;
  int max = 0;
  bool enabled = true;
};

// The operator's controls of the main view, as a front end that operates the
// column shows them beside its own buttons.
struct OperatorControls {
  std::string valve_command;              // "open", "closed", "auto", "" before any choice
  std::array<BarStatus, 5> thresholds{};  // V(1)..V(5), tenths of a degree
  BarStatus tick_period;                  // Interval, seconds
  BarStatus tolerance;                    // dopusk, PWM take-off's tolerance, tenths of a degree
  bool manual_on = false;                 // manual_otb_Ch
  BarStatus manual_rate;                  // manual_otb, percent
  double pwm_rate_percent = 0;            // PWM take-off: the rate the buttons move (otb)
  double steam_delay_ms = 0;              // steam take-off: the cooling delay they move (time3)
  bool rate_up_enabled = false;           // "Увеличить отбор"
  bool rate_down_enabled = false;         // "Уменьшить отбор"
  bool tune_enabled = true;               // mode and target menus (greyed under a path panel)
  bool work_enabled = true;               // the valve menu
};

struct Status {
  std::uint64_t sequence = 0;  // counts every snapshot since the program started
  long long now_ms = 0;        // the timer host's clock when it was taken

  bool running = false;           // Timer1 is ticking
  std::string stop_reason;        // empty while running and before a first stop
  long long stopped_at_ms = -1;   // when the latest stop came, -1 for none
  long long run_started_ms = -1;  // when "Старт системы" was pressed last, -1 for never
  long long run_elapsed_ms = 0;   // since that start, up to the stop when stopped
  // "Итог прогона: ..." of the run that ended last; empty while one runs.
  std::string run_summary;

  TakeoffMode mode = TakeoffMode::Liquid;
  ControlTarget target = ControlTarget::Both;
  int tick_period_s = 2;
  std::uint64_t ticks = 0;  // control ticks begun since the program started

  bool valve_open = false;    // the take-off valve, as Klapan_status has it
  bool valve_known = false;   // Klapan_status says open or closed (not before the first switching)
  bool coil_cooling = false;  // a coil-cooling pin is high
  LiftMotion lift = LiftMotion::Idle;

  std::array<RowStatus, 4> rows{};
  std::string log_time;               // time stamp of the last log line read
  long long reading_age_ms = -1;      // since that time stamp last moved, -1 before any
  bool readings_stale = false;        // the last log read failed: the rows show older readings
  std::vector<Countdown> countdowns;  // every stop countdown that runs now

  std::uint8_t port_byte = 0;       // the pin register as the port carries it
  std::array<PinStatus, 8> pins{};  // connector pins 2..9
  std::string news;                 // the News text, lines split by CR LF

  PhaseStatus phase;
  PressureStatus pressure;
  OperatorControls controls;
  // Every relay output that fails now, one line each in the operator's words
  // ("Реле Modbus не отвечает: ..."), for as long as it fails.
  std::vector<std::string> output_faults;
  // Some relay output has not carried one byte since the program started.
  bool outputs_unproven = false;
};

// The parts of a snapshot. Run: the run and its stop, the take-off, the
// valve, the lift, the counts, the age of the readings, the countdowns, the
// run phase and the air pressure, the failing relay outputs;
// the rows, the log time, the port byte, the pins, the coil cooling and News
// and the operator's controls stay as a fresh Status has them. All: the
// whole snapshot.
enum class StatusParts { Run, All };

// Takes the snapshot of the core as it stands now.
Status make_status(const Core& c, StatusParts parts = StatusParts::All);

// The parts of the snapshot the journal writes with every event, read the
// same way without taking the whole: the temperature caption of row 1..4 as
// the window shows it, and the pin register as the port carries it.
const std::string& row_reading(const Core& c, int row);
std::uint8_t pin_register_byte(const Core& c);

const char* takeoff_mode_name(TakeoffMode m);      // "liquid", "steam", "pwm"
const char* control_target_name(ControlTarget t);  // "condenser", "packing", "both"
const char* lift_motion_name(LiftMotion m);        // "idle", "up", "down"

// The phase and pressure parts of the snapshot (state/phase_status.cpp).
void add_phase_status(Status& st, const Core& c);
PhaseStatus phase_status(const Core& c, long long now_ms);
// A figure with the operator's decimal separator and so many decimals.
std::string decimal_figure(const Core& c, double value, int decimals);

}  // namespace fluvert
