#include "window/chart_plot.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QStaticText>
#include <algorithm>
#include <cstring>
#include <vector>

#include "window/chart_texts.h"
#include "window/qt_operator.h"

namespace fluvert::window {

namespace {

// Room around the picture: the scale's labels on the left, the time and the
// stops' reasons under it.
constexpr int kLeftPx = 52;
constexpr int kRightPx = 8;
constexpr int kTopPx = 8;
constexpr int kTimeLabelsPx = 16;
constexpr int kStopLinePx = 16;
constexpr int kBandPx = 16;
constexpr int kBandGapPx = 6;
constexpr int kStripGapPx = 6;
// Columns kept to the right of those shown: a slide moves where the shown
// columns begin, and the picture is moved back only when they run out.
constexpr int kSpareColumns = 32;

// The threshold rows: V(4) and V(5) both belong to the cooler row.
constexpr std::array<int, 5> kThresholdRow{1, 2, 3, 4, 4};

const QColor kRowColour[4] = {QColor(200, 40, 40), QColor(20, 140, 60), QColor(40, 90, 200),
                              QColor(150, 60, 170)};
// The band in the colours News takes for an open and a closed valve, a shade
// darker so that they read on white.
const QColor kOpenColour(120, 210, 120);
const QColor kClosedColour(235, 150, 150);
const QColor kUnknownColour(238, 238, 238);
const QColor kGridColour(226, 226, 226);
const QColor kFrameColour(170, 170, 170);
const QColor kStopColour(200, 0, 0);

// Dashes for a threshold, dots for the coil-cooling one, counted on whole
// columns so that a column looks the same whenever it is drawn.
bool threshold_pixel(int i, long long c) {
  const long long m = ((c % 8) + 8) % 8;
  return i == 4 ? m % 4 == 0 : m < 5;
}

long long floor_div(long long a, long long b) {
  const long long q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

long long range_ms(ChartRange r) { return r == ChartRange::TenMinutes ? 10 * kMinuteMs : kHourMs; }

// A number in the operator's form, with the decimal separator of the
// locale as the thresholds in the main window show it.
QString local_number(double v, int decimals) {
  QString text = QString::number(v, 'f', decimals);
  static const char point = qt_number_format().decimal;
  if (point != '.') text.replace(QLatin1Char('.'), QLatin1Char(point));
  return text;
}

QString number_text(double v, double step) { return local_number(v, step < 1 ? 1 : 0); }

// A one-pixel frame just outside r, as four filled lines: the raster
// engine strokes an outline far slower than it fills. Only the lines in
// what is repainted are filled: a fill outside it draws nothing and costs
// nearly as much as one inside.
void frame(QPainter& p, const QRect& r, const QRegion& dirty) {
  const QRect lines[4] = {{r.left() - 1, r.top() - 1, r.width() + 2, 1},
                          {r.left() - 1, r.bottom() + 1, r.width() + 2, 1},
                          {r.left() - 1, r.top(), 1, r.height()},
                          {r.right() + 1, r.top(), 1, r.height()}};
  for (const QRect& line : lines)
    if (dirty.intersects(line)) p.fillRect(line, kFrameColour);
}

// A strip's name: the row, its latest reading and its thresholds.
QString strip_title(int row, const ChartSample* latest) {
  namespace t = chart_text;
  QString name = QString::fromUtf8(t::kRowNames[row - 1]);
  if (!latest) return name;
  const auto& s = *latest;
  if (has(s.t[static_cast<std::size_t>(row - 1)]))
    name += " " + local_number(s.t[static_cast<std::size_t>(row - 1)], 2);
  const auto threshold = [&](const char* word, float v) {
    if (has(v))
      name += QString::fromUtf8(", %1 %2").arg(QString::fromUtf8(word), local_number(v, 1));
  };
  if (row < 4) {
    threshold(t::kThreshold, s.v[static_cast<std::size_t>(row - 1)]);
  } else {
    threshold(t::kCoolerThresholds[0], s.v[3]);
    threshold(t::kCoolerThresholds[1], s.v[4]);
  }
  return name;
}

std::uint32_t bits_of(float v) {
  std::uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

}  // namespace

const QString& ChartPlot::title_of(int row, const ChartSample* latest) const {
  Title& kept = title_texts_[static_cast<std::size_t>(row - 1)];
  std::array<std::uint32_t, 4> figures{};
  if (latest) {
    const auto i = static_cast<std::size_t>(row - 1);
    figures = {1, bits_of(latest->t[i]), bits_of(latest->v[i]),
               row == 4 ? bits_of(latest->v[4]) : 0u};
  }
  if (!kept.made || kept.figures != figures) {
    kept.text = strip_title(row, latest);
    kept.figures = figures;
    kept.made = true;
  }
  return kept.text;
}

ChartPlot::ChartPlot(QWidget* parent) : QWidget(parent) {
  setObjectName("plot");
  // The picture covers the plot and paintEvent fills the rest: nothing
  // beneath needs painting first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(320, 200);
}

void ChartPlot::show_history(const ChartHistory* history) {
  history_ = history;
  draw_all();
}

void ChartPlot::set_range(ChartRange range) {
  range_ = range;
  draw_all();
}

void ChartPlot::set_scale(ChartScale scale) {
  scale_ = scale;
  draw_all();
}

QRect ChartPlot::picture_rect() const {
  return QRect(kLeftPx, kTopPx, std::max(1, width() - kLeftPx - kRightPx),
               std::max(1, height() - kTopPx - kTimeLabelsPx - kStopLinePx));
}

void ChartPlot::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  draw_all();
}

ColumnAxis ChartPlot::axis_for() const {
  const int w = shown_width();
  const long long now = QDateTime::currentMSecsSinceEpoch();
  if (!history_) return sliding_axis(range_ms(range_), w, now);
  const TimeSpan span = history_->span(range_, now);
  if (range_ != ChartRange::WholeRun) return sliding_axis(span.to - span.from, w, span.to);
  return run_axis(span.from, span.to, w);
}

void ChartPlot::lay_out_strips(std::uint8_t rows) {
  strips_.clear();
  if (scale_ == ChartScale::Full || rows == 0) {
    strips_.push_back({rows, kFullScale, 0, 0});
  } else {
    for (int k = 1; k <= 4; ++k)
      if (rows & (1u << (k - 1)))
        strips_.push_back({static_cast<std::uint8_t>(1u << (k - 1)), kFullScale, 0, 0});
  }
  const int n = static_cast<int>(strips_.size());
  const int room = band_top_ - kBandGapPx - kStripGapPx * (n - 1);
  const int h = std::max(8, room / n);
  for (int i = 0; i < n; ++i) {
    strips_[static_cast<std::size_t>(i)].top = i * (h + kStripGapPx);
    strips_[static_cast<std::size_t>(i)].height = h;
  }
}

void ChartPlot::set_scales(const ColumnAxis& axis) {
  if (scale_ == ChartScale::Full || !history_) return;
  const TimeSpan span = axis.span();
  std::array<float, 4> lo, hi;
  lo.fill(std::numeric_limits<float>::infinity());
  hi.fill(-std::numeric_limits<float>::infinity());
  const auto& samples = history_->samples();
  for (std::size_t i = history_->lower_index(span.from); i < samples.size(); ++i) {
    if (samples[i].ms >= span.to) break;
    for (std::size_t k = 0; k < 4; ++k) {
      const float t = samples[i].t[k];
      if (!has(t)) continue;
      lo[k] = std::min(lo[k], t);
      hi[k] = std::max(hi[k], t);
    }
  }
  for (Strip& s : strips_) {
    for (std::size_t k = 0; k < 4; ++k)
      if (s.rows == (1u << k)) s.scale = lo[k] <= hi[k] ? follow_scale(lo[k], hi[k]) : kFullScale;
  }
}

void ChartPlot::draw_all() {
  ++full_draws_;
  const QRect pr = picture_rect();
  const QSize size(pr.width() + kSpareColumns, pr.height());
  if (picture_.size() != size) picture_ = QImage(size, QImage::Format_RGB32);
  band_top_ = picture_.height() - kBandPx;
  const ColumnAxis axis = axis_for();
  columns_.reset(axis);
  const TimeSpan span = axis.span();
  utc_offset_ms_ = QDateTime::fromMSecsSinceEpoch(span.from).offsetFromUtc() * 1000LL;
  grid_ms_ = grid_step_ms(span.to - span.from);
  std::uint8_t rows = 0;
  if (history_) {
    rows = history_->rows_in(span);
    if (!history_->empty()) rows |= history_->back().rows;
  }
  lay_out_strips(rows);
  set_scales(axis);
  paint_all();
}

void ChartPlot::paint_all() {
  picture_.fill(Qt::white);
  shown_from_ = 0;
  columns_.reset(columns_.axis());
  drawn_ = Drawn{};
  QPainter p(&picture_);
  const ColumnAxis& axis = columns_.axis();
  clear_columns(p, axis.first, axis.last());
  if (history_) {
    std::size_t start = history_->lower_index(axis.span().from);
    // The sample before the span lets the lines run in from the left edge.
    drawn_.next = start > 0 ? start - 1 : 0;
    draw_new(p);
  }
  update();
}

void ChartPlot::draw_new(QPainter& p) {
  const auto& samples = history_->samples();
  for (; drawn_.next < samples.size(); ++drawn_.next) draw_sample(p, samples[drawn_.next]);
  drawn_.stops = history_->stops().size();
}

void ChartPlot::catch_up() {
  if (!history_ || picture_.isNull()) return;
  const auto& samples = history_->samples();
  // The history may have let its oldest samples go: the next sample to draw
  // is found by its time.
  if (drawn_.any) {
    if (history_->latest_ms() < drawn_.last_ms || history_->stops().size() < drawn_.stops)
      return draw_all();
    drawn_.next = history_->lower_index(drawn_.last_ms + 1);
  }
  const ColumnAxis now = columns_.axis();
  const ColumnAxis want = axis_for();
  if (want.col_ms != now.col_ms || want.origin_ms != now.origin_ms || want.first < now.first ||
      want.first - now.first >= now.width)
    return draw_all();
  if (!samples.empty()) {
    std::uint8_t rows = 0;
    for (const Strip& s : strips_) rows |= s.rows;
    if ((samples.back().rows & ~rows) != 0) return draw_all();
  }
  const bool moved = want.first > now.first;
  // Without a move, the new samples change the columns from the last one
  // drawn on: the lines and the band start there.
  const bool whole = moved || !drawn_.any || history_->stops().size() != drawn_.stops;
  const long long from_c = drawn_.any ? now.column(drawn_.last_ms) : now.first;
  if (moved) {
    move_picture(want.first - now.first);
    columns_.move_to(want.first);
  }
  {
    QPainter p(&picture_);
    p.translate(shown_from_, 0);
    if (moved) clear_columns(p, now.last() + 1, want.last());
    draw_new(p);
  }
  if (!scales_suit()) {
    for (Strip& s : strips_) {
      double lo, hi;
      for (int k = 1; k <= 4; ++k)
        if (s.rows == (1u << (k - 1)) && columns_.row_range(k, lo, hi))
          s.scale = rescale(s.scale, lo, hi);
    }
    return paint_all();
  }
  // The scales' labels on the left stand still while the scales do; the
  // time labels and the stops while the span does.
  const QRect pr = picture_rect();
  QRegion dirty;
  if (whole) {
    // The plot and what the titles cover to the right of it; the frames and
    // the margin above stand still. The time labels and the stops' reasons
    // run into the left margin too; the stops' line stays empty while there
    // are no stops and the time labels keep to their row.
    dirty = QRect(pr.left(), pr.top(), width() - pr.left(), pr.height());
    const bool stop_line =
        !history_->stops().empty() || QFontMetrics(font()).height() >= kTimeLabelsPx;
    dirty +=
        QRect(0, pr.bottom() + 1, width(), stop_line ? height() - pr.bottom() - 1 : kTimeLabelsPx);
  } else {
    const int x = pr.left() + x_of(std::max(from_c, columns_.axis().first)) - 1;
    dirty = QRect(x, pr.top(), pr.right() - x + 1, pr.height());
  }
  // A title changes with the latest readings.
  const ChartSample* latest = history_->empty() ? nullptr : &history_->back();
  QStringList titles;
  for (const Strip& s : strips_)
    for (int k = 1; k <= 4; ++k)
      if (s.rows & (1u << (k - 1))) titles.push_back(title_of(k, latest));
  if (!whole && titles != shown_titles_) dirty += titles_changed(titles);
  shown_titles_ = std::move(titles);
  update(dirty);
}

int ChartPlot::prefix_width(const QString& prefix) const {
  if (prefix_font_ != font()) {
    prefix_widths_.clear();
    prefix_font_ = font();
  }
  auto kept = prefix_widths_.constFind(prefix);
  if (kept == prefix_widths_.cend()) {
    if (prefix_widths_.size() > 64) prefix_widths_.clear();
    kept = prefix_widths_.insert(
        prefix, static_cast<int>(std::floor(QFontMetricsF(font()).horizontalAdvance(prefix))));
  }
  return *kept;
}

const QStaticText& ChartPlot::title_text(const QString& name) const {
  auto title = titles_.find(name);
  if (title == titles_.end()) {
    if (titles_.size() > 256) titles_.clear();
    QStaticText text(name);
    text.setTextFormat(Qt::PlainText);
    text.prepare(QTransform(), font());
    title = titles_.insert(name, text);
  }
  return *title;
}

int ChartPlot::tail_start(const QString& now, const QString& was, int x) const {
  // The same letters after the last one that changed, from a space on: the
  // space and what follows stand where they stood when the whole title is
  // as wide as before (a pair kerned across the space would change it).
  if (now.size() != was.size()) return -1;
  qsizetype last = now.size() - 1;
  while (last >= 0 && now[last] == was[last]) --last;
  const qsizetype space = now.indexOf(' ', last + 1);
  if (last < 0 || space < 0) return -1;
  const auto shown = titles_.constFind(was);
  if (shown == titles_.cend()) return -1;
  const qreal width = shown->size().width();
  if (title_text(now).size().width() != width) return -1;
  return x + static_cast<int>(std::ceil(width)) - prefix_width(now.mid(space));
}

QRegion ChartPlot::titles_changed(const QStringList& titles) const {
  const QRect pr = picture_rect();
  const int h = QFontMetrics(font()).height();
  QRegion dirty;
  qsizetype first = 0;  // the strip's first title in the list
  for (const Strip& s : strips_) {
    int count = 0;
    for (int k = 1; k <= 4; ++k) count += (s.rows & (1u << (k - 1))) != 0;
    const QRect row(pr.left(), pr.top() + s.top + 1, pr.width(), h);
    // The titles stand side by side as the paint places them: a strip is
    // repainted from the first letter that changed in it to its right end
    // (what follows may have moved), or in a strip of one title to the end
    // of the changed words when the rest stands still; a line's height more
    // each side for a glyph that reaches over its origin or is kerned
    // against its neighbour.
    int x = row.left() + 4;
    int from = -1, to = -1;
    for (qsizetype at = first; at < first + count && from < 0; ++at) {
      if (titles.size() != shown_titles_.size() || at >= titles.size()) {
        from = row.left();
        break;
      }
      const QString& now = titles[at];
      const QString& was = shown_titles_[at];
      if (now != was) {
        qsizetype n = 0;
        while (n < now.size() && n < was.size() && now[n] == was[n]) ++n;
        // From the word the change is in: the row's name before its reading
        // stays the same tick after tick, and its width is measured once.
        n = n > 0 ? now.lastIndexOf(' ', n - 1) + 1 : 0;
        from = std::max(row.left(), x + prefix_width(now.left(n)) - h);
        // A strip of one title: to the end of the words that changed, when
        // what follows them stands where it stood.
        const int tail = count == 1 ? tail_start(now, was, x) : -1;
        to = tail < 0 ? row.right() : std::min(row.right(), tail + h);
        break;
      }
      const auto shown = titles_.constFind(now);
      if (shown == titles_.cend()) {
        from = row.left();
        break;
      }
      x += static_cast<int>(std::ceil(shown->size().width())) + 9;
    }
    first += count;
    if (to < 0) to = row.right();
    if (from >= 0 && to >= from) dirty += QRect(from, row.top(), to - from + 1, row.height());
  }
  return dirty;
}

bool ChartPlot::scales_suit() const {
  if (scale_ == ChartScale::Full) return true;
  for (const Strip& s : strips_) {
    double lo, hi;
    for (int k = 1; k <= 4; ++k)
      if (s.rows == (1u << (k - 1)) && columns_.row_range(k, lo, hi) &&
          !scale_suits(s.scale, lo, hi))
        return false;
  }
  return true;
}

void ChartPlot::move_picture(long long columns) {
  const int k = static_cast<int>(columns);
  const int w = shown_width();
  if (shown_from_ + k + w <= picture_.width()) {
    shown_from_ += k;
    return;
  }
  // The spare columns are used up: the columns that stay shown go back to
  // the left edge, line by line (one move of the whole buffer overlaps by a
  // few bytes and runs byte by byte).
  for (int y = 0; y < picture_.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(picture_.scanLine(y));
    std::memmove(line, line + shown_from_ + k, static_cast<std::size_t>(w - k) * sizeof(QRgb));
  }
  shown_from_ = 0;
}

QImage ChartPlot::picture() const {
  return picture_.copy(shown_from_, 0, shown_width(), picture_.height());
}

int ChartPlot::shown_width() const {
  return picture_.isNull() ? 0 : picture_.width() - kSpareColumns;
}

const ChartPlot::Strip* ChartPlot::strip_of(int row) const {
  for (const Strip& s : strips_)
    if (s.rows & (1u << (row - 1))) return &s;
  return nullptr;
}

int ChartPlot::y_of(const Strip& s, double value) const {
  const double span = std::max(s.scale.high - s.scale.low, 1e-6);
  const double at = (s.scale.high - value) / span * (s.height - 2);
  return s.top + std::clamp(static_cast<int>(std::lround(at)), 0, s.height - 2);
}

void ChartPlot::clear_columns(QPainter& p, long long c0, long long c1) {
  const ColumnAxis& axis = columns_.axis();
  c0 = std::max(c0, axis.first);
  c1 = std::min(c1, axis.last());
  if (c1 < c0) return;
  const int x0 = x_of(c0), w = x_of(c1) - x0 + 1;
  p.fillRect(x0, 0, w, band_top_, Qt::white);
  p.fillRect(x0, band_top_, w, kBandPx, kUnknownColour);
  for (const Strip& s : strips_) {
    const double step = value_step(s.scale);
    for (double v = std::ceil(s.scale.low / step) * step; v <= s.scale.high; v += step)
      p.fillRect(x0, y_of(s, v), w, 1, kGridColour);
  }
  for (long long c = next_grid_column(axis, c0, grid_ms_, utc_offset_ms_); c <= c1;
       c = next_grid_column(axis, c + 1, grid_ms_, utc_offset_ms_)) {
    for (const Strip& s : strips_) p.fillRect(x_of(c), s.top, 1, s.height, kGridColour);
  }
}

void ChartPlot::draw_sample(QPainter& p, const ChartSample& s) {
  const ColumnAxis& axis = columns_.axis();
  const long long c = axis.column(s.ms);
  // Thresholds: every column from the one after the last sample's to this one.
  const long long from = std::max(drawn_.any ? drawn_.threshold_c + 1 : c, axis.first);
  for (long long cc = from; cc <= std::min(c, axis.last()); ++cc) {
    for (int i = 0; i < 5; ++i) {
      const float v = s.v[static_cast<std::size_t>(i)];
      const int row = kThresholdRow[static_cast<std::size_t>(i)];
      const Strip* strip = strip_of(row);
      if (!strip || !has(v) || !threshold_pixel(i, cc)) continue;
      if (v < strip->scale.low || v > strip->scale.high) continue;
      p.fillRect(x_of(cc), y_of(*strip, v), 1, 1, kRowColour[row - 1]);
    }
  }
  drawn_.threshold_c = std::max(drawn_.threshold_c, c);
  // Readings: a piece of line from the last reading of the row, two pixels
  // thick, with nothing blended, so that a column drawn later matches.
  for (int k = 1; k <= 4; ++k) {
    const auto i = static_cast<std::size_t>(k - 1);
    const float t = s.t[i];
    const Strip* strip = strip_of(k);
    if (!strip || !has(t)) {
      drawn_.row_y[i] = kNoValue;
      continue;
    }
    p.setPen(kRowColour[k - 1]);
    const int x = x_of(c), y = y_of(*strip, t);
    if (drawn_.any && has(drawn_.row_y[i])) {
      const int px = x_of(drawn_.row_c[i]), py = y_of(*strip, drawn_.row_y[i]);
      p.drawLine(px, py, x, y);
      p.drawLine(px, py + 1, x, y + 1);
    } else {
      p.drawLine(x, y, x, y + 1);
    }
    columns_.add_reading(k, c, t);
    drawn_.row_c[i] = c;
    drawn_.row_y[i] = t;
  }
  // The valve: the last sample's state held until this one.
  if (drawn_.any && drawn_.valve >= 0) {
    const auto [c0, c1] = columns_.add_valve(drawn_.last_ms, s.ms, drawn_.valve == 1);
    draw_band(p, c0, c1);
  }
  drawn_.valve = s.valve;
  drawn_.last_ms = s.ms;
  drawn_.any = true;
}

void ChartPlot::draw_band(QPainter& p, long long c0, long long c1) {
  for (long long c = c0; c <= c1; ++c) {
    const float share = columns_.valve_share(c);
    if (share < 0) continue;
    const int open = static_cast<int>(std::lround(share * kBandPx));
    const int x = x_of(c);
    if (open < kBandPx) p.fillRect(x, band_top_, 1, kBandPx - open, kClosedColour);
    if (open > 0) p.fillRect(x, band_top_ + kBandPx - open, 1, open, kOpenColour);
  }
}

QPoint ChartPlot::point_of(int row, long long ms, double value) const {
  const QRect pr = picture_rect();
  const int x = pr.left() + x_of(columns_.axis().column(ms));
  const Strip* s = strip_of(row);
  return {x, s ? pr.top() + y_of(*s, value) : -1};
}

void ChartPlot::paintEvent(QPaintEvent* e) {
  QPainter p(this);
  const QRect pr = picture_rect();
  const QRegion margins = QRegion(e->rect()).subtracted(QRegion(pr));
  for (const QRect& r : margins) p.fillRect(r, palette().window());
  // The picture rectangle by rectangle of what is repainted: under a clip of
  // several rectangles the raster engine blends a large image through its
  // thread pool, which wakes a thread per core on every tick.
  for (const QRect& r : e->region().intersected(pr)) {
    p.setClipRect(r);
    p.drawImage(r.topLeft(), picture_, r.translated(shown_from_ - pr.left(), -pr.top()));
  }
  p.setClipping(false);
  paint_axes(p, e->region());
  paint_stops(p);
}

void ChartPlot::paint_axes(QPainter& p, const QRegion& dirty) const {
  const QRect pr = picture_rect();
  const bool scale_labels = dirty.intersects(QRect(0, 0, pr.left() - 1, pr.bottom() + 1));
  const QFontMetrics fm = p.fontMetrics();
  const ChartSample* latest = history_ && !history_->empty() ? &history_->back() : nullptr;
  // The scale's figures of neighbouring strips meet at their common edge:
  // a figure that would cover one already drawn is left out.
  std::vector<QRect> figures;
  for (const Strip& s : strips_) {
    const QRect r(pr.left(), pr.top() + s.top, pr.width(), s.height);
    frame(p, r, dirty);
    p.setPen(palette().color(QPalette::WindowText));
    const double step = value_step(s.scale);
    for (double v = std::ceil(s.scale.low / step) * step; scale_labels && v <= s.scale.high;
         v += step) {
      const int y = pr.top() + y_of(s, v);
      const QRect box(0, y - fm.height() / 2, kLeftPx - 4, fm.height());
      if (std::any_of(figures.begin(), figures.end(),
                      [&](const QRect& f) { return f.intersects(box); }))
        continue;
      figures.push_back(box);
      p.drawText(box, Qt::AlignRight | Qt::AlignVCenter, number_text(v, step));
    }
    // The names of the rows in the strip, in their colours, with the
    // latest reading.
    int x = r.left() + 4;
    for (int k = 1; k <= 4; ++k) {
      if (!(s.rows & (1u << (k - 1)))) continue;
      const QStaticText* title = &title_text(title_of(k, latest));
      const int w = static_cast<int>(std::ceil(title->size().width()));
      const int h = static_cast<int>(std::ceil(title->size().height()));
      const QRect box(x - 2, r.top() + 1, w + 4, fm.height());
      x = box.right() + 8;
      if (!dirty.intersects(box)) continue;
      p.fillRect(box, QColor(255, 255, 255, 210));
      p.setPen(kRowColour[k - 1]);
      p.drawStaticText(box.left() + 2, box.top() + (box.height() - h) / 2, *title);
    }
  }
  const QRect band(pr.left(), pr.top() + band_top_, pr.width(), kBandPx);
  frame(p, band, dirty);
  p.setPen(palette().color(QPalette::WindowText));
  if (scale_labels)
    p.drawText(QRect(0, band.top(), kLeftPx - 4, kBandPx), Qt::AlignRight | Qt::AlignVCenter,
               QString::fromUtf8(chart_text::kValve));
  // The time under the band, at the grid lines.
  const ColumnAxis& axis = columns_.axis();
  const int label_top = pr.bottom() + 1;
  const bool time_labels = dirty.boundingRect().bottom() >= label_top;
  for (long long c = next_grid_column(axis, axis.first, grid_ms_, utc_offset_ms_);
       time_labels && c <= axis.last();
       c = next_grid_column(axis, c + 1, grid_ms_, utc_offset_ms_)) {
    const long long at =
        floor_div(axis.start_ms(c + 1) - 1 + utc_offset_ms_, grid_ms_) * grid_ms_ - utc_offset_ms_;
    // Laid out once per moment: the labels move with the span on every tick.
    auto label = time_labels_.find(at);
    if (label == time_labels_.end()) {
      if (time_labels_.size() > 64) time_labels_.clear();
      QStaticText text(QDateTime::fromMSecsSinceEpoch(at).toString("hh:mm"));
      text.prepare(QTransform(), p.font());
      label = time_labels_.emplace(at, std::move(text)).first;
    }
    const int w = static_cast<int>(std::ceil(label->second.size().width()));
    const int h = static_cast<int>(std::ceil(label->second.size().height()));
    const int x = std::clamp(pr.left() + x_of(c) - w / 2, 0, width() - w);
    p.drawStaticText(x, label_top + (kTimeLabelsPx - h) / 2, label->second);
  }
  if (!history_ || history_->empty()) {
    p.drawText(QRect(pr.left(), pr.top(), pr.width(), band_top_), Qt::AlignCenter,
               QString::fromUtf8(chart_text::kNoData));
  }
}

void ChartPlot::paint_stops(QPainter& p) const {
  if (!history_) return;
  const QRect pr = picture_rect();
  const ColumnAxis& axis = columns_.axis();
  const auto& stops = history_->stops();
  const QFontMetrics fm = p.fontMetrics();
  const int axis_y = pr.bottom() + 1;
  const int text_top = axis_y + kTimeLabelsPx;
  for (std::size_t i = 0; i < stops.size(); ++i) {
    const long long c = axis.column(stops[i].ms);
    if (!axis.shown(c)) continue;
    const int x = pr.left() + x_of(c);
    // A line over the plot, not in the picture: the ticks after it draw
    // their columns without touching it. On the time axis a small triangle,
    // the reason beside it up to the next stop or the edge.
    p.fillRect(x, pr.top(), 2, band_top_ + kBandPx, kStopColour);
    const QPoint tri[3] = {QPoint(x - 4, axis_y + 6), QPoint(x + 5, axis_y + 6),
                           QPoint(x + 1, axis_y)};
    p.setPen(Qt::NoPen);
    p.setBrush(kStopColour);
    p.drawPolygon(tri, 3);
    int end = width() - 2;
    if (i + 1 < stops.size() && axis.shown(axis.column(stops[i + 1].ms)))
      end = pr.left() + x_of(axis.column(stops[i + 1].ms)) - 4;
    const QString reason = QString::fromStdString(stops[i].reason);
    // The reason starts at its mark; near the right edge it ends there.
    const int room_right = end - x;
    const int w = std::min(fm.horizontalAdvance(reason), std::max(room_right, x - 2));
    const int left = room_right >= w ? x : std::max(0, x - w);
    p.setPen(kStopColour);
    p.drawText(QRect(left, text_top, w, kStopLinePx), Qt::AlignLeft | Qt::AlignVCenter,
               fm.elidedText(reason, Qt::ElideRight, w));
  }
  p.setBrush(Qt::NoBrush);
}

}  // namespace fluvert::window
