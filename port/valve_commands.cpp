#include "port/valve_commands.h"

#include <string>

#include "port/switching.h"
#include "port/texts.h"

namespace fluvert {

namespace {

enum class Command { Open, Close, Automatic };

using namespace port_text;

// News in PWM take-off, where vkl and otkl leave News alone, is the control
// and the valve on two lines.
struct CommandTexts {
  const char* caption;  // the Work menu item
  const char* control;
  const char* valve;
};

constexpr CommandTexts kOpen{"Открыть клапан", kManualControl, kValveOpen};
constexpr CommandTexts kClose{"Закрыть клапан", kManualControl, kValveClosed};
constexpr CommandTexts kAutomatic{"Автоматически", kAutoControl, kValveClosedPwmAuto};

void run(Core& c, Command command, const CommandTexts& texts) {
  auto& s = c.s;
  s.Start = command == Command::Open;
  s.stp = command == Command::Close;
  s.Auto = command == Command::Automatic;
  // Outside PWM take-off the valve procedure writes the valve's state after
  // the empty text, so the operator reads only that.
  s.News = s.SHIM ? std::string(texts.control) + kCrLf + texts.valve : "";
  if (command == Command::Open) {
    vkl(c);
  } else {
    otkl(c);
  }
  // The take-off buttons adjust the regulation; a hand-held valve has none.
  s.otbor_up_button_enabled = command == Command::Automatic;
  s.otbor_down_button_enabled = command == Command::Automatic;
  c.note("valve command", texts.caption);
}

}  // namespace

void Start_click(Core& c) { run(c, Command::Open, kOpen); }
void stp_click(Core& c) { run(c, Command::Close, kClose); }
void Auto_click(Core& c) { run(c, Command::Automatic, kAutomatic); }

}  // namespace fluvert
