// The operator as Qt shows it: modal message boxes with the program's title
// and the request to keep the window above all others. Also the operator's
// number format, taken from the system locale.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include "state/numbers.h"
#include "state/seams.h"

namespace fluvert::window {

inline constexpr const char* kProgramTitle = "Флюверт";

class QtOperator : public Operator {
 public:
  // The window the messages belong to and that is kept on top; it is created
  // after the core, so it is handed over later.
  void set_window(QWidget* w) { window_ = w; }

  void message(const std::string& text) override;
  bool confirm(const std::string& text) override;
  void keep_on_top() override;
  void diagnose(const std::string& text) override;

  // The program is ending: the open box is closed, as the operator's OK
  // would, and no further box is opened.
  void close_messages();

 private:
  QPointer<QWidget> window_;
  QPointer<QDialog> open_;
  bool closing_ = false;
};

// The decimal separator of the system locale; a separator that is not one
// byte of ASCII falls back to the point.
NumberFormat qt_number_format();

}  // namespace fluvert::window
