// The temperature chart: a window beside the main window with the four
// temperature rows and their thresholds over the last 10 minutes, the last
// hour or the whole run, the take-off valve as a band under them and the
// stops on the time axis with their reasons. An earlier day's journal can be
// shown instead.
//
// It observes the core's status snapshot and takes one sample per control
// tick; the chart appends to memory and, only while it is shown, draws what
// the tick changed. The
// journal of the day is read once, when the operator opens the chart; an
// earlier day's when it is chosen.
#pragma once

#include <QDateTime>
#include <QWidget>
#include <functional>
#include <memory>

#include "state/core.h"
#include "window/chart_history.h"
#include "window/chart_plot.h"

class QComboBox;
class QMenu;

namespace fluvert::window {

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
  // A stop, marked on the time axis with its reason.
  void stopped(const std::string& reason, const QDateTime& when);
  // Observes the core's snapshots from now on: a sample after every control
  // tick, a run start after every "Старт системы" and a stop after every
  // stop, each stamped with `clock`. A second call replaces the first. The
  // chart counts milliseconds since the epoch: the UTC clock gives them
  // without a look at the time zone on every tick.
  using Clock = std::function<QDateTime()>;
  void watch(Core& c, Clock clock = &QDateTime::currentDateTimeUtc);

  void set_range(ChartRange range);
  ChartRange range() const { return range_; }
  void set_scale(ChartScale scale);
  // Shows an earlier day from its journal, or today's run for an invalid or
  // today's date. The list of days is read from the journal's folder.
  void show_day(const QDate& day);
  void list_days();
  QDate shown_day() const { return shown_day_; }
  // The day of the latest tick, or of the clock before the first.
  QDate today() const;

  const ChartHistory& history() const { return history_; }
  const ChartHistory& shown_history() const { return day_ ? *day_ : history_; }
  bool journal_loaded() const { return journal_loaded_; }
  const ChartPlot& plot() const { return *plot_; }

  // Places the window beside `main`, on the screen's side that has room.
  void place_beside(const QWidget& main);

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  class Feed;

  void changed();

  ChartHistory history_;
  std::unique_ptr<ChartHistory> day_;  // an earlier day, while it is shown
  QDate shown_day_;
  ChartRange range_ = ChartRange::Hour;
  QComboBox* range_box_ = nullptr;
  QComboBox* scale_box_ = nullptr;
  QComboBox* day_box_ = nullptr;
  ChartPlot* plot_ = nullptr;
  std::unique_ptr<Feed> feed_;
  Core* core_ = nullptr;
  bool run_started_ = false;
  bool journal_loaded_ = false;
};

// Adds "График температур" to the File menu. The chart is built at once,
// hidden, so that it is fed from the first tick; the item shows it beside
// `main_window` and reads the day's journal the first time.
ChartWindow* install_chart_menu_item(QMenu* file_menu, QWidget* main_window, Core& c);

// Where the chart's frame goes beside the main window's frame on a screen
// of room: to its right, else to its left, else narrower (not below
// min_width) on the side with more room, else below it.
QRect place_beside_rect(const QRect& main, const QSize& chart, int min_width, const QRect& room);

}  // namespace fluvert::window
