// Every setting, counter, flag and output level of the controller, under the
// name of the control that holds it in the window. The window only shows
// this state; the settings file is a flat copy of its persistent part.
//
// Text fields stay text: counters such as `wait` are read, converted,
// changed and written back as text by their users.
#pragma once

#include <string>

#include "state/fields.h"
#include "state/timer.h"

namespace fluvert {

// CR LF: the line break inside a message.
inline constexpr const char* kCrLf = "\r\n";

inline constexpr Rgb kNewsDesignBack{192, 255, 255};
inline constexpr Rgb kNewsOpenBack{200, 255, 200};
inline constexpr Rgb kNewsClosedBack{255, 200, 200};

// A frame of the window: one of the views or the service panel.
struct Frame {
  bool visible = true;
  int left_twips = 0;
  int top_twips = 0;
};

struct ControlState {
  ControlState();

  // ---- Temperature panel, frame F(4) ----
  Indexed<1, 4, Label> T;     // temperatures of the four rows, text from the log
  Indexed<1, 5, Label> T2;    // thresholds V(i) / 10 in degrees
  Indexed<1, 5, Bar> V;       // thresholds, tenths of a degree, 200..1000
  Indexed<0, 5, Label> L;     // row names; their enabled flags follow the rows
  Bar Interval{1, 60, 2};     // tick period, whole seconds
  std::string Inter = "2";    // Interval shown as text
  Bar dopusk{0, 1000, 1};     // PWM temperature tolerance, tenths of a degree
  Label dopusk1;              // dopusk / 10
  Label Dopusk2;              // caption "Допуск темп."
  Bar manual_otb{0, 100, 0};  // manual take-off rate, percent
  Label manual_otb_1;         // manual_otb as text
  Label manual_otb_2;         // caption "Ручное упр. % отбора"
  CheckBox manual_otb_Ch{0};  // manual rate in force
  bool otbor_up_button_enabled = false;
  bool otbor_down_button_enabled = false;

  std::string News = std::string("Режим работы не выбран") + kCrLf;
  Rgb News_back = kNewsDesignBack;
  // The start-up's load report, which the automatic command replaces in News
  // at once; the window shows it as the tooltip of News for as long as News
  // still holds the text it had right after the load (load_report_news).
  std::string load_report;
  std::string load_report_news;

  Rgb Shape1 = kSystemMenuColour;

  // ---- Service panel, Frame2 (never visible) ----
  std::string time3 = "2000";      // steam take-off: cooling delay now, ms
  std::string time3_def = "2000";  // steam take-off: cooling delay at the start, ms
  std::string peregrev = "60";     // overheat countdown: ticks left before the stop
  std::string voda_vkl = "1000";   // steam take-off: cooling pulse length, ms
  std::string stab_temp = "0";     // ticks the governing temperature has held steady
  std::string Klapan_status;       // take-off valve: "1" open, "0" closed, "" not yet switched
  std::string time3_S;             // PWM take-off rate as News shows it, percent
  std::string time_log1;           // time stamp of the log line read the tick before
  std::string time_log2;           // time stamp of the log line read last
  std::string time_error;          // logger watchdog: reads in a row with one time stamp
  std::string net_vodi;            // cooling-water countdown: ticks left before the stop
  std::string wait;                // wait gate: ticks left before the next lift move or PWM step
  std::string otb = "0";           // PWM take-off rate, thousandths of a percent

  // ---- Parameters panel, frame F(5) ----
  std::string peregrev_def = "60";    // overheat countdown at its start, ticks
  std::string voda_vkl_def = "1000";  // cooling pulse length at the start, ms
  std::string step_up = "1000";       // step up: delay ms (steam) or rate 0.001 % (PWM)
  std::string step_d = "4000";        // step down: delay ms (steam) or rate 0.001 % (PWM)
  Bar hot{200, 1000, 990};            // emergency limit of every row, tenths of a degree
  std::string hot1;                   // hot / 10
  std::string time_error_def = "5";   // logger watchdog: reads with one time stamp allowed
  CheckBox Ch_log{1};                 // on a logger failure: 0 nothing, 1 restart once then stop
  CheckBox Ch_pulse{1};               // run signal pulsed (1) or constant (0)
  std::string pulse_time = "1000";    // run-signal pulse length, ms
  std::string lift_up_def = "4";      // one lift move up, cm
  std::string lift_down_def = "1";    // one lift move down, cm
  std::string lift_speed = "1000";    // lift travel time per cm, ms
  std::string wait_def = "10";        // wait gate: ticks between lift moves or PWM steps
  CheckBox wait_ch{1};                // wait gate in force
  std::string net_vodi_def = "60";    // cooling-water countdown at its start, ticks

  // ---- Path panels, frames F(1) and F(2) ----
  Indexed<1, 1, std::string> LogPath{
      std::string("C:\\Program Files\\Temp. Keeper\\Logs\\keeper.log")};
  std::string Path = "C:\\Program Files\\Temp. Keeper\\TempKeeper.exe";

  // ---- Menu check marks ----
  // Take-off mode: liquid take-off, steam ("par") take-off, pulse-width
  // modulated ("SHIM") take-off.
  bool liquid = true, par = false, SHIM = false;
  Marks<3> opstop;  // control target: 1 reflux condenser, 2 packing, 3 both
  // Sensor roles, the log column (item 1..5) of: da the reflux condenser,
  // na the packing, kub the tank, kul the cooler output.
  Marks<5> da, na, kub, kul;
  // Pin roles, the connector pin (item i = pin i + 1) of: ps valve open,
  // pf valve close, ss system stop (heater off), lu lift up, ld lift down,
  // zm coil cooling, puls the run signal.
  Marks<8> ps, pf, ss, lu, ld, zm, puls;
  // Operator valve command: Start holds it open, stp closed, Auto regulates.
  bool Start = false, stp = false, Auto = false;

  // Menus greyed while a path panel is open.
  bool file_enabled = true, Tune_enabled = true, Work_enabled = true;

  // ---- Pin register: element k is data bit k, connector pin k+2 ----
  Indexed<0, 7, std::string> pin{std::string("0")};

  // ---- Tags ----
  // Which writer carries the port bytes: "1" the first, "2" the second, "3" none.
  std::string port_state = "1";        // window tag
  std::string stop_reason = "1";       // tag of News: why the system stopped last
  std::string settings_loaded;         // tag of V(1): non-zero once loaded; bar changes then apply
  std::string logger_restarted = "0";  // tag of Ch_log: the watchdog has restarted the logger
  // Tag of Timer3: whole minutes of a long cooling delay still to run.
  std::string cooling_delay_count = "0";

  // ---- Timers ----
  Timer Timer1{2000, false};  // the control tick
  Timer Timer2{400, true};    // end of the activity indicator
  Timer Timer3{2000, false};  // steam cooling delay
  Timer Timer4{0, false};     // end of a steam cooling pulse
  Timer Timer5{4000, false};  // end of a lift move up
  Timer Timer6{1000, false};  // end of a lift move down
  Timer Timer7{1500, false};  // end of a run-signal pulse
  Timer Timer8{0, false};     // end of the PWM closed phase
  Timer Timer9{0, false};     // end of the PWM open phase

  // ---- Window ----
  std::string caption = "Флюверт";
  int width_twips = 4185;
  int height_twips = 5205;
  Indexed<1, 5, Frame> F;  // F(3) is unused
  Frame Frame2;            // the service panel
};

// Row k (1..4) takes part in the checks while its temperature label is enabled.
bool row_enabled(const ControlState& s, int row);
// The sensor-role menu of row 1..4: da, na, kub, kul.
const Marks<5>& role_menu(const ControlState& s, int row);
// Greys or enables every control of a row together.
void set_row_enabled(ControlState& s, int row, bool enabled);

}  // namespace fluvert
