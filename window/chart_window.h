// The temperature chart: a window beside the main window with the four
// temperature rows and their thresholds over the last 10 minutes, the last
// hour or the whole run, and the take-off valve as a band under them.
//
// It observes the core's status snapshot and takes one sample per control
// tick; the chart only appends to memory and redraws once, and only while it
// is shown. The journal of the day is read once, when the operator opens the
// chart.
#pragma once

#include <QDateTime>
#include <QWidget>
#include <functional>
#include <memory>

#include "state/core.h"
#include "window/chart_history.h"

class QComboBox;
class QMenu;

namespace fluvert::window {

class ChartPlots;

class ChartWindow : public QWidget {
 public:
  explicit ChartWindow(QWidget* parent = nullptr);
  ~ChartWindow() override;

  // After every control tick: the rows as the tick left them.
  void sample(const Status& st, const QDateTime& when);
  // The day's journal: the history before the chart was first fed. Rows
  // that are out of use now are left out, as the journal does not say which
  // rows were in use then.
  void load_journal(Core& c, const QDate& day);
  // The next sample begins a run (the "whole run" range starts there).
  void run_started() { run_started_ = true; }
  // Observes the core's snapshots from now on: a sample after every control
  // tick, stamped with `clock`, and a run start after every "Старт системы".
  // A second call replaces the first.
  using Clock = std::function<QDateTime()>;
  void watch(Core& c, Clock clock = &QDateTime::currentDateTime);

  void set_range(ChartRange range);
  ChartRange range() const { return range_; }
  const ChartHistory& history() const { return history_; }
  bool journal_loaded() const { return journal_loaded_; }

  // Places the window beside `main`, on the screen's side that has room.
  void place_beside(const QWidget& main);

  const ChartPlots& plots() const { return *plots_; }

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  class Feed;

  void redraw();

  ChartHistory history_;
  ChartRange range_ = ChartRange::Hour;
  QComboBox* range_box_ = nullptr;
  std::unique_ptr<ChartPlots> plots_;
  std::unique_ptr<Feed> feed_;
  bool run_started_ = false;
  bool journal_loaded_ = false;
};

// Adds "График температур" to the File menu. The chart is built at once,
// hidden, so that it is fed from the first tick; the item shows it beside
// `main_window` and reads the day's journal the first time.
ChartWindow* install_chart_menu_item(QMenu* file_menu, QWidget* main_window, Core& c);

}  // namespace fluvert::window
