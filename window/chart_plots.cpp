#include "window/chart_plots.h"

#include <QAreaSeries>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

namespace fluvert::window {

namespace {

// The row names of the temperature panel, so the operator finds the same
// words in the legend.
const char* const kLineNames[9] = {"Дефлегм",       "Насадка",        "Бак",
                                   "спирт на вых.", "Дефлегм, порог", "Насадка, порог",
                                   "Бак, порог",    "отключение",     "охлаждение"};
const char* const kValve = "клапан";
const char* const kValveOpen = "клапан открыт";
const char* const kValveClosed = "клапан закрыт";

const QColor kRowColour[4] = {QColor(200, 40, 40), QColor(20, 140, 60), QColor(40, 90, 200),
                              QColor(150, 60, 170)};
// The band in the colours News takes for an open and a closed valve, a shade
// darker so that they read on white.
const QColor kOpenColour(120, 210, 120);
const QColor kClosedColour(235, 150, 150);

constexpr int kValveViewHeight = 76;
constexpr int kSideMarginPx = 6;
constexpr int kTopMarginPx = 4;

QPen line_pen(int line) {
  // Thresholds take the colour of their row; the cooler row has two.
  const int row = line < 4 ? line : std::min(line - 4, 3);
  QPen pen(kRowColour[row]);
  pen.setWidthF(line < 4 ? 2.0 : 1.2);
  if (line >= 4) pen.setStyle(line == 8 ? Qt::DotLine : Qt::DashLine);
  return pen;
}

QList<QPointF> points_of(const ChartSegment& segment) {
  QList<QPointF> out;
  out.reserve(static_cast<qsizetype>(segment.size()));
  for (const auto& p : segment) out.append(QPointF(p.ms, p.y));
  return out;
}

// The closed valve is drawn as one stretch under everything known, the open
// one over it: a valve switched on every tick costs half the points.
QList<QPointF> known_band(const std::vector<ValveStretch>& stretches) {
  QList<QPointF> out;
  for (std::size_t i = 0; i < stretches.size(); ++i) {
    auto to = stretches[i].to;
    const auto from = static_cast<qreal>(stretches[i].from);
    while (i + 1 < stretches.size() && stretches[i + 1].from == to) to = stretches[++i].to;
    out << QPointF(from, 0) << QPointF(from, 1) << QPointF(static_cast<qreal>(to), 1)
        << QPointF(static_cast<qreal>(to), 0);
  }
  return out;
}

// The open valve as a stepped outline over a zero base: as high as its share.
QList<QPointF> open_band(const std::vector<ValveShare>& shares) {
  QList<QPointF> out;
  for (const auto& s : shares) {
    const auto from = static_cast<qreal>(s.from), to = static_cast<qreal>(s.to);
    out << QPointF(from, 0) << QPointF(from, s.open) << QPointF(to, s.open) << QPointF(to, 0);
  }
  return out;
}

QAreaSeries* band_series(QChart* chart, const QColor& colour, const char* name) {
  auto* upper = new QLineSeries(chart);
  auto* area = new QAreaSeries(upper);
  area->setName(QString::fromUtf8(name));
  area->setBrush(colour);
  area->setPen(Qt::NoPen);
  chart->addSeries(area);
  return area;
}

QChartView* view_of(QChart* chart, QWidget* parent, const char* name) {
  auto* view = new QChartView(chart, parent);
  view->setObjectName(name);
  view->setRenderHint(QPainter::Antialiasing);
  return view;
}

}  // namespace

ChartPlots::ChartPlots(QWidget* parent) {
  temperature_chart_ = new QChart();
  valve_chart_ = new QChart();
  temperature_view_ = view_of(temperature_chart_, parent, "temperatures");
  valve_view_ = view_of(valve_chart_, parent, "valve");
  valve_view_->setFixedHeight(kValveViewHeight);
  build_temperature_chart();
  build_valve_chart();
  QObject::connect(temperature_chart_, &QChart::plotAreaChanged, temperature_chart_,
                   [this](const QRectF&) {
                     temperature_room_ = room_of(temperature_chart_);
                     align_plots();
                   });
  QObject::connect(valve_chart_, &QChart::plotAreaChanged, valve_chart_, [this](const QRectF&) {
    valve_room_ = room_of(valve_chart_);
    align_plots();
  });
}

void ChartPlots::build_temperature_chart() {
  QChart* chart = temperature_chart_;
  chart->setMargins(QMargins(kSideMarginPx, kTopMarginPx, kSideMarginPx, 0));
  chart->setBackgroundRoundness(0);
  // Nine entries do not fit in a row above the plot; a column beside it
  // keeps every name whole.
  chart->legend()->setAlignment(Qt::AlignRight);
  // A short piece of each line, so a threshold reads as dashed in the legend too.
  chart->legend()->setMarkerShape(QLegend::MarkerShapeFromSeries);
  time_axis_ = new QDateTimeAxis(chart);
  // The time is read off the band's axis under the plot.
  time_axis_->setLabelsVisible(false);
  time_axis_->setTickCount(7);
  value_axis_ = new QValueAxis(chart);
  value_axis_->setLabelFormat("%.0f");
  value_axis_->setTitleText("°C");
  value_axis_->setTickType(QValueAxis::TicksDynamic);
  value_axis_->setTickAnchor(0);
  chart->addAxis(time_axis_, Qt::AlignBottom);
  chart->addAxis(value_axis_, Qt::AlignLeft);
  for (int i = 0; i < 9; ++i) {
    lines_[static_cast<std::size_t>(i)].name = QString::fromUtf8(kLineNames[i]);
    lines_[static_cast<std::size_t>(i)].pen = line_pen(i);
  }
}

void ChartPlots::build_valve_chart() {
  QChart* chart = valve_chart_;
  chart->setMargins(QMargins(kSideMarginPx, 0, kSideMarginPx, 0));
  chart->setBackgroundRoundness(0);
  chart->legend()->hide();
  closed_ = band_series(chart, kClosedColour, kValveClosed);
  open_ = band_series(chart, kOpenColour, kValveOpen);
  valve_time_axis_ = new QDateTimeAxis(chart);
  valve_time_axis_->setTickCount(7);
  valve_time_axis_->setGridLineVisible(false);
  valve_axis_ = new QCategoryAxis(chart);
  valve_axis_->setRange(0, 1);
  valve_axis_->append(QString::fromUtf8(kValve), 1);
  valve_axis_->setLabelsPosition(QCategoryAxis::AxisLabelsPositionCenter);
  valve_axis_->setGridLineVisible(false);
  chart->addAxis(valve_time_axis_, Qt::AlignBottom);
  chart->addAxis(valve_axis_, Qt::AlignLeft);
  for (QAreaSeries* s : {closed_, open_}) {
    s->attachAxis(valve_time_axis_);
    s->attachAxis(valve_axis_);
  }
}

// The room a chart's axes and labels take beside its plot, measured right
// after the chart has laid itself out with its current margins.
ChartPlots::Room ChartPlots::room_of(const QChart* chart) {
  const QRectF area = chart->plotArea();
  const QMargins m = chart->margins();
  return {area.left() - m.left(), chart->size().width() - area.right() - m.right()};
}

void ChartPlots::align_plots() {
  // The band's labels (its name on the left, the time under it) and the
  // temperature axis need different room; the plots line up when each
  // chart's margin makes up the difference. The margins follow from the
  // rooms alone, so setting them again changes nothing.
  const double left = std::max(temperature_room_.left, valve_room_.left);
  const double right = std::max(temperature_room_.right, valve_room_.right);
  const auto margins = [&](const Room& room, int top) {
    return QMargins(kSideMarginPx + qRound(left - room.left), top,
                    kSideMarginPx + qRound(right - room.right), 0);
  };
  const QMargins t = margins(temperature_room_, kTopMarginPx);
  const QMargins v = margins(valve_room_, 0);
  if (temperature_chart_->margins() != t) temperature_chart_->setMargins(t);
  if (valve_chart_->margins() != v) valve_chart_->setMargins(v);
}

void ChartPlots::draw(const ChartHistory& history, TimeSpan span) {
  const QDateTime from = QDateTime::fromMSecsSinceEpoch(span.from);
  const QDateTime to = QDateTime::fromMSecsSinceEpoch(span.to);
  // Every change of an axis makes each series lay out all its points again:
  // the series are emptied first, so that only the new points are laid out,
  // once.
  for (Line& line : lines_)
    for (QLineSeries* s : line.pool)
      if (s->count() > 0) s->clear();
  for (QAreaSeries* s : {closed_, open_}) s->upperSeries()->clear();
  const bool short_span = span.to - span.from <= 10 * kMinuteMs;
  for (QDateTimeAxis* axis : {time_axis_, valve_time_axis_}) {
    axis->setFormat(short_span ? "hh:mm:ss" : "hh:mm");
    axis->setRange(from, to);
  }
  set_value_axis(history, span);
  // A bucket of two pixel columns keeps up to four readings: about as much
  // as the plot can show, and each series is laid out on every tick.
  const int buckets = std::max(100, static_cast<int>(temperature_chart_->plotArea().width() / 2));
  for (int row = 1; row <= 4; ++row)
    fill(lines_[static_cast<std::size_t>(row - 1)], history.temperature(row, span, buckets));
  for (int i = 1; i <= 5; ++i)
    fill(lines_[static_cast<std::size_t>(i + 3)], history.threshold(i, span));
  fill_valve(history.valve(span), span, buckets);
}

void ChartPlots::set_value_axis(const ChartHistory& history, TimeSpan span) {
  double low = 20, high = 100;
  if (history.value_range(span, low, high)) {
    low = std::floor((low - 2) / 5) * 5;
    high = std::ceil((high + 2) / 5) * 5;
  }
  if (high - low < 10) high = low + 10;
  const double width = high - low;
  value_axis_->setTickInterval(width <= 30 ? 5 : width <= 80 ? 10 : 20);
  value_axis_->setRange(low, high);
}

void ChartPlots::fill(Line& line, const std::vector<ChartSegment>& segments) {
  while (line.pool.size() < segments.size()) {
    auto* s = new QLineSeries(temperature_chart_);
    s->setName(line.name);
    s->setPen(line.pen);
    temperature_chart_->addSeries(s);
    s->attachAxis(time_axis_);
    s->attachAxis(value_axis_);
    line.pool.push_back(s);
  }
  for (std::size_t i = 0; i < line.pool.size(); ++i) {
    QLineSeries* s = line.pool[i];
    if (i < segments.size())
      s->replace(points_of(segments[i]));
    else if (s->count() > 0)
      s->clear();
    // One legend entry per line, and none for a line the span does not show.
    for (QLegendMarker* m : temperature_chart_->legend()->markers(s))
      m->setVisible(i == 0 && !segments.empty());
  }
  line.used = static_cast<int>(segments.size());
}

void ChartPlots::fill_valve(const std::vector<ValveStretch>& stretches, TimeSpan span,
                            int buckets) {
  closed_->upperSeries()->replace(known_band(stretches));
  std::vector<ValveShare> shares;
  if (static_cast<int>(stretches.size()) > buckets) {
    // More switchings than pixels: each pixel column shows how much of it
    // the valve was open.
    shares = valve_shares(stretches, span, buckets);
  } else {
    for (const auto& s : stretches)
      if (s.open) shares.push_back({s.from, s.to, 1.0});
  }
  open_->upperSeries()->replace(open_band(shares));
}

int ChartPlots::shown_points(int line) const {
  const Line& l = lines_[static_cast<std::size_t>(line)];
  int n = 0;
  for (int i = 0; i < l.used; ++i)
    n += static_cast<int>(l.pool[static_cast<std::size_t>(i)]->count());
  return n;
}

int ChartPlots::shown_segments(int line) const {
  return lines_[static_cast<std::size_t>(line)].used;
}
double ChartPlots::value_low() const { return value_axis_->min(); }
double ChartPlots::value_high() const { return value_axis_->max(); }

}  // namespace fluvert::window
