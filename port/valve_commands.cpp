#include "port/valve_commands.h"

#include <string>

#include "port/switching.h"

namespace fluvert {

namespace {

enum class Command { Open, Close, Automatic };

struct CommandTexts {
  const char* caption;    // the Work menu item
  const char* shim_news;  // News in PWM take-off, where vkl and otkl leave News alone
};

// "зарыт" is the text operators know from the PWM panel; it stays as it is.
constexpr CommandTexts kOpen{"Открыть клапан", "Ручное управление\r\nКлапан открыт"};
constexpr CommandTexts kClose{"Закрыть клапан", "Ручное управление\r\nКлапан закрыт"};
constexpr CommandTexts kAutomatic{"Автоматически", "Авто управление\r\nКлапан зарыт"};

void run(Core& c, Command command, const CommandTexts& texts) {
  auto& s = c.s;
  s.Start = command == Command::Open;
  s.stp = command == Command::Close;
  s.Auto = command == Command::Automatic;
  // Outside PWM take-off the valve procedure writes the valve's state after
  // the empty text, so the operator reads only that.
  s.News = s.SHIM ? texts.shim_news : "";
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
