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
  std::string time3 = "2000";
  std::string time3_def = "2000";
  std::string peregrev = "60";
  std::string voda_vkl = "1000";
  std::string stab_temp = "0";
  std::string Klapan_status;
  std::string time3_S;
  std::string time_log1;
  std::string time_log2;
  std::string time_error;
  std::string net_vodi;
  std::string wait;
  std::string otb = "0";

  // ---- Parameters panel, frame F(5) ----
  std::string peregrev_def = "60";
  std::string voda_vkl_def = "1000";
  std::string step_up = "1000";
  std::string step_d = "4000";
  Bar hot{200, 1000, 990};  // emergency limit of every row, tenths of a degree
  std::string hot1;         // hot / 10
  std::string time_error_def = "5";
  CheckBox Ch_log{1};    // on a logger failure: 0 nothing, 1 restart once then stop
  CheckBox Ch_pulse{1};  // run signal pulsed (1) or constant (0)
  std::string pulse_time = "1000";
  std::string lift_up_def = "4";
  std::string lift_down_def = "1";
  std::string lift_speed = "1000";
  std::string wait_def = "10";
  CheckBox wait_ch{1};
  std::string net_vodi_def = "60";

  // ---- Path panels, frames F(1) and F(2) ----
  Indexed<1, 1, std::string> LogPath{
      std::string("C:\\Program Files\\Temp. Keeper\\Logs\\keeper.log")};
  std::string Path = "C:\\Program Files\\Temp. Keeper\\TempKeeper.exe";

  // ---- Menu check marks ----
  bool liquid = true, par = false, SHIM = false;  // take-off mode
  Marks<3> opstop;                                // control target
  Marks<5> da, na, kub, kul;                      // sensor roles
  Marks<8> ps, pf, ss, lu, ld, zm, puls;          // pin roles
  bool Start = false, stp = false, Auto = false;  // operator valve command

  // Menus greyed while a path panel is open.
  bool file_enabled = true, Tune_enabled = true, Work_enabled = true;

  // ---- Pin register: element k is data bit k, connector pin k+2 ----
  Indexed<0, 7, std::string> pin{std::string("0")};

  // ---- Tags ----
  std::string port_state = "1";           // window tag
  std::string stop_reason = "1";          // tag of News
  std::string settings_loaded;            // tag of V(1)
  std::string logger_restarted = "0";     // tag of Ch_log
  std::string cooling_delay_count = "0";  // tag of Timer3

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
// Greys or enables every control of a row together.
void set_row_enabled(ControlState& s, int row, bool enabled);

}  // namespace fluvert
