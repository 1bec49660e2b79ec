// The drawing of the temperature chart with Qt Charts: the temperature plot
// and, under it, the valve band, whose plot area follows the temperature
// plot's so that both share one time scale.
#pragma once

#include <QPen>
#include <QString>
#include <array>
#include <vector>

#include "window/chart_history.h"

class QAreaSeries;
class QCategoryAxis;
class QChart;
class QChartView;
class QDateTimeAxis;
class QLineSeries;
class QValueAxis;
class QWidget;

namespace fluvert::window {

class ChartPlots {
 public:
  explicit ChartPlots(QWidget* parent);

  QChartView* temperature_view() const { return temperature_view_; }
  QChartView* valve_view() const { return valve_view_; }

  // Redraws both plots for the span: every series is replaced in one call.
  void draw(const ChartHistory& history, TimeSpan span);

  // For the tests: the points a line shows now, over all its segments.
  // Lines 0..3 are the rows, 4..8 the thresholds V(1)..V(5).
  int shown_points(int line) const;
  int shown_segments(int line) const;
  double value_low() const;
  double value_high() const;

 private:
  // A line may have gaps; each stretch is a series of its own, with one
  // legend entry for the line.
  struct Line {
    QString name;
    QPen pen;
    std::vector<QLineSeries*> pool;
    int used = 0;
  };

  void build_temperature_chart();
  void build_valve_chart();
  void fill(Line& line, const std::vector<ChartSegment>& segments);
  void fill_valve(const std::vector<ValveStretch>& stretches, TimeSpan span, int buckets);
  void set_value_axis(const ChartHistory& history, TimeSpan span);
  struct Room {
    double left = 0, right = 0;
  };
  static Room room_of(const QChart* chart);
  void align_plots();

  QChartView* temperature_view_ = nullptr;
  QChartView* valve_view_ = nullptr;
  QChart* temperature_chart_ = nullptr;
  QChart* valve_chart_ = nullptr;
  QDateTimeAxis* time_axis_ = nullptr;
  QValueAxis* value_axis_ = nullptr;
  QDateTimeAxis* valve_time_axis_ = nullptr;
  QCategoryAxis* valve_axis_ = nullptr;
  std::array<Line, 9> lines_;
  QAreaSeries* open_ = nullptr;
  QAreaSeries* closed_ = nullptr;
  Room temperature_room_, valve_room_;
};

}  // namespace fluvert::window
