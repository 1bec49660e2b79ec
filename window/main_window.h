// The operator window: one small window above all others, with the menu bar
// and the four views (temperature panel, parameters panel, two path panels).
// It owns no state: every event goes to the core and is followed by a
// display of the control state as it now stands.
#pragma once

#include <QMainWindow>
#include <memory>

#include "state/core.h"
#include "window/alarm_sound.h"
#include "window/annunciator.h"
#include "window/binder.h"

class QLabel;

namespace fluvert::window {

class CaptionFrame;
class ChartWindow;
class Indicator;
class LineLabel;
class NewsBox;
class PathPanel;

class MainWindow : public QMainWindow {
 public:
  // `sound` plays the alarm and the countdown tone; none: silent.
  explicit MainWindow(Core& c, AlarmSound* sound = nullptr);
  ~MainWindow() override;

  // Runs a user action or a timer tick, then shows the state. An error that
  // a handler outside the control tick throws is shown in News; it never
  // ends the program.
  void act(const Handler& h);
  // Shows the control state: texts, enabled flags, check marks, colours,
  // caption, window size and the frames.
  void refresh();

  Core& core() { return c_; }
  PathPanel* log_path_panel() const { return log_path_; }
  PathPanel* program_path_panel() const { return program_path_; }
  // The temperature chart of the File menu, fed after every control tick.
  ChartWindow* chart() const { return chart_; }
  // The caption as the title bar shows it.
  static QString shown_caption(const std::string& caption);
  const Annunciator& annunciator() const { return annunciator_; }

 protected:
  void closeEvent(QCloseEvent* e) override;
  // While the alarm sounds, a click anywhere in the program acknowledges it.
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void build_menus();
  void build_temperature_panel(QWidget* central);
  void build_news(QWidget* panel);
  void build_pin_panel(QWidget* panel);
  void build_parameters_panel(QWidget* central);
  void build_service_panel(QWidget* central);
  void build_frames(QWidget* central);
  void show_window();
  void build_strip();
  void show_strip();

  Core& c_;
  Binder binder_;
  QWidget* frames_[6] = {};  // F(1)..F(5) by their index; F(3) is unused
  QWidget* frame2_ = nullptr;
  PathPanel* log_path_ = nullptr;
  PathPanel* program_path_ = nullptr;
  NewsBox* news_ = nullptr;
  Indicator* shape1_ = nullptr;
  ChartWindow* chart_ = nullptr;
  std::string shown_news_;
  std::unique_ptr<AlarmSound> silent_;
  Annunciator annunciator_;
  QWidget* strip_lines_ = nullptr;  // holds the status line and the strip
  LineLabel* strip_text_ = nullptr;
  LineLabel* status_line_ = nullptr;
  std::string shown_strip_;
  std::string shown_status_line_;
  int shown_strip_width_ = 0;
  bool listening_for_clicks_ = false;
};

}  // namespace fluvert::window
