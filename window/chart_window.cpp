#include "window/chart_window.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <limits>
#include <system_error>
#include <utility>

#include "settings/journal.h"
#include "state/numbers.h"
#include "state/plugins.h"
#include "window/chart_texts.h"

namespace fluvert::window {

namespace {

namespace t = chart_text;

constexpr int kGapPx = 8;

// Before its first log read the window shows the captions of its design on
// all four rows; a journal line from then holds no reading.
bool no_reading_yet(const JournalEntry& e) {
  static const ControlState design;
  for (int k = 1; k <= 4; ++k)
    if (e.temperatures[static_cast<std::size_t>(k - 1)] != design.T(k).text) return false;
  return true;
}

long long ms_of(const LocalDateTime& t) {
  const QDateTime at(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second));
  return at.isValid() ? at.toMSecsSinceEpoch() : -1;
}

// At most as many samples as a day's journal has lines: room for them is
// made once, as the pages of it that stay unused are never touched (a vector
// grown sample by sample holds its old and its new block at each growth).
std::size_t samples_at_most(Core& c, const QDate& day) {
  // The shortest line: a time, an event and the port, with empty fields.
  constexpr std::uintmax_t kShortestLine = 32;
  std::error_code ec;
  const auto bytes =
      std::filesystem::file_size(Journal(c).day_file(day.year(), day.month(), day.day()), ec);
  if (ec) return 0;
  return static_cast<std::size_t>(
      std::min<std::uintmax_t>(bytes / kShortestLine + 1, ChartHistory::kDefaultCapacity));
}

// Reads a day's journal line by line into samples, run starts and stops
// older than `limit`. Rows out of use now are left out.
template <typename Sink>
void read_journal(Core& c, const QDate& day, long long limit, Sink&& sink) {
  int valve = -1;
  std::uint8_t rows = 0;
  for (int k = 1; k <= 4; ++k)
    if (row_enabled(c.s, k)) rows |= static_cast<std::uint8_t>(1u << (k - 1));
  Journal(c).read_day_each(day.year(), day.month(), day.day(), [&](const JournalEntry& e) {
    const long long ms = ms_of(e.time);
    if (ms < 0 || ms >= limit) return;
    ChartSample s;
    s.ms = ms;
    s.rows = rows;
    const bool none = no_reading_yet(e);
    for (std::size_t k = 0; k < 4 && !none; ++k) {
      const double v = leading_number(e.temperatures[k]);
      if ((rows & (1u << k)) && v != 0) s.t[k] = static_cast<float>(v);
    }
    // The valve is known from its first switching of the day on.
    if (e.kind == "valve open") valve = 1;
    if (e.kind == "valve close") valve = 0;
    s.valve = static_cast<std::int8_t>(valve);
    sink(s, e);
  });
}

}  // namespace

// Takes the snapshot after every event and keeps from it what the chart
// draws: the ticks, the run starts and the stops.
class ChartWindow::Feed : public StatusObserver {
 public:
  Feed(Core& c, ChartWindow& chart, Clock clock)
      : c_(c),
        chart_(chart),
        clock_(std::move(clock)),
        ticks_(c.ticks),
        run_started_ms_(c.run_started_ms),
        stopped_at_ms_(c.stopped_at_ms) {
    c.add_observer(this);
  }
  ~Feed() override { c_.remove_observer(this); }
  std::string observer_name() const override { return t::kTitle; }
  // The rows are read once a tick: the whole snapshot is taken then only.
  StatusParts parts() const override { return StatusParts::Run; }
  void status_changed(const Status& st) override {
    if (st.run_started_ms != run_started_ms_) chart_.run_started();
    run_started_ms_ = st.run_started_ms;
    if (st.ticks != ticks_) {
      ticks_ = st.ticks;
      chart_.sample(make_status(c_), clock_());
    }
    // A stop inside a tick comes at the tick's moment; one between ticks
    // (the stop button, a remote stop) at its own.
    if (st.stopped_at_ms >= 0 && st.stopped_at_ms != stopped_at_ms_) {
      stopped_at_ms_ = st.stopped_at_ms;
      chart_.stopped(st.stop_reason, clock_());
    }
  }

 private:
  Core& c_;
  ChartWindow& chart_;
  Clock clock_;
  std::uint64_t ticks_;
  long long run_started_ms_;
  long long stopped_at_ms_;
};

ChartWindow::ChartWindow(QWidget* parent) : QWidget(parent) {
  // A window of its own beside the main window, not a part of it.
  setWindowFlag(Qt::Window);
  setObjectName("chart_window");
  setWindowTitle(QString::fromUtf8(t::kTitle));
  resize(760, 560);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->setSpacing(4);
  auto* bar = new QHBoxLayout();
  const auto combo = [&](const char* label, const char* name) {
    bar->addWidget(new QLabel(QString::fromUtf8(label), this));
    auto* box = new QComboBox(this);
    box->setObjectName(name);
    bar->addWidget(box);
    bar->addSpacing(12);
    return box;
  };
  range_box_ = combo(t::kRangeLabel, "range");
  for (const char* r : t::kRanges) range_box_->addItem(QString::fromUtf8(r));
  range_box_->setCurrentIndex(static_cast<int>(range_));
  scale_box_ = combo(t::kScaleLabel, "scale");
  for (const char* s : t::kScales) scale_box_->addItem(QString::fromUtf8(s));
  day_box_ = combo(t::kDayLabel, "day");
  day_box_->addItem(QString::fromUtf8(t::kToday), QDate());
  bar->addStretch(1);
  layout->addLayout(bar);

  plot_ = new ChartPlot(this);
  layout->addWidget(plot_, 1);
  plot_->keep_history(&history_);

  QObject::connect(range_box_, &QComboBox::currentIndexChanged, this,
                   [this](int i) { set_range(static_cast<ChartRange>(i)); });
  QObject::connect(scale_box_, &QComboBox::currentIndexChanged, this,
                   [this](int i) { set_scale(static_cast<ChartScale>(i)); });
  QObject::connect(day_box_, &QComboBox::activated, this,
                   [this](int i) { show_day(day_box_->itemData(i).toDate()); });
}

ChartWindow::~ChartWindow() = default;

void ChartWindow::sample(const Status& st, const QDateTime& when) {
  const long long ms = when.toMSecsSinceEpoch();
  if (run_started_) history_.mark_run_start(ms);
  run_started_ = false;
  history_.add(sample_of(st, ms));
  changed();
}

void ChartWindow::stopped(const std::string& reason, const QDateTime& when) {
  history_.mark_stop(when.toMSecsSinceEpoch(), reason);
  changed();
}

void ChartWindow::changed() {
  // While hidden, or while an earlier day is shown, the chart only collects.
  if (isVisible() && !day_) plot_->catch_up();
}

void ChartWindow::load_journal(Core& c, const QDate& day) {
  core_ = &c;
  journal_loaded_ = true;
  // What the ticks brought is not taken twice: the journal's lines count to
  // the second, so the second of the first tick held is left to the ticks.
  long long limit = std::numeric_limits<long long>::max();
  if (!history_.empty()) limit = history_.samples().front().ms;
  if (!history_.stops().empty()) limit = std::min(limit, history_.stops().front().ms);
  if (limit != std::numeric_limits<long long>::max()) limit = limit / 1000 * 1000;
  std::vector<ChartSample> older;
  older.reserve(samples_at_most(c, day) + history_.size());
  read_journal(c, day, limit, [&](const ChartSample& s, const JournalEntry& e) {
    if (e.kind == "system start") history_.mark_run_start(s.ms);
    if (e.kind == "system stop") history_.mark_stop(s.ms, e.text);
    older.push_back(s);
  });
  history_.add_older(std::move(older));
  if (!day_) plot_->show_history(&history_);
}

QDate ChartWindow::today() const {
  // The day of the latest tick: the chart and the journal then agree on
  // "today" also just after midnight.
  return history_.empty() ? QDate::currentDate()
                          : QDateTime::fromMSecsSinceEpoch(history_.back().ms).date();
}

void ChartWindow::show_day(const QDate& day) {
  if (!day.isValid() || day == today() || !core_) {
    day_.reset();
    shown_day_ = QDate();
    plot_->show_history(&history_);
    return;
  }
  // A fresh history of that day alone, read from its own file.
  auto h = std::make_unique<ChartHistory>();
  h->reserve(samples_at_most(*core_, day));
  read_journal(*core_, day, std::numeric_limits<long long>::max(),
               [&](const ChartSample& s, const JournalEntry& e) {
                 if (e.kind == "system start") h->mark_run_start(s.ms);
                 if (e.kind == "system stop") h->mark_stop(s.ms, e.text);
                 h->add(s);
               });
  day_ = std::move(h);
  shown_day_ = day;
  plot_->show_history(day_.get());
}

void ChartWindow::list_days() {
  if (!core_) return;
  // The journal's folder names the days: YYYY-MM-DD.csv, newest first.
  std::vector<QDate> days;
  std::error_code ec;
  for (const auto& f : std::filesystem::directory_iterator(Journal(*core_).folder(), ec)) {
    const auto name = QString::fromStdU16String(f.path().filename().u16string());
    if (!name.endsWith(".csv")) continue;
    const QDate d = QDate::fromString(name.left(name.size() - 4), "yyyy-MM-dd");
    if (d.isValid()) days.push_back(d);
  }
  std::sort(days.rbegin(), days.rend());
  const QDate shown = shown_day_;
  day_box_->clear();
  day_box_->addItem(QString::fromUtf8(t::kToday), QDate());
  for (const QDate& d : days)
    if (d != today()) day_box_->addItem(d.toString("yyyy-MM-dd"), d);
  const int at = shown.isValid() ? day_box_->findData(shown) : 0;
  day_box_->setCurrentIndex(std::max(at, 0));
}

void ChartWindow::watch(Core& c, Clock clock) {
  core_ = &c;
  feed_.reset();
  feed_ = std::make_unique<Feed>(c, *this, std::move(clock));
}

void ChartWindow::set_range(ChartRange range) {
  range_ = range;
  if (range_box_->currentIndex() != static_cast<int>(range))
    range_box_->setCurrentIndex(static_cast<int>(range));
  plot_->set_range(range);
}

void ChartWindow::set_scale(ChartScale scale) {
  if (scale_box_->currentIndex() != static_cast<int>(scale))
    scale_box_->setCurrentIndex(static_cast<int>(scale));
  plot_->set_scale(scale);
}

void ChartWindow::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // While hidden the chart only collects; it catches up here (and is drawn
  // whole the first time, should its resize not have drawn it).
  if (!plot_->has_picture())
    plot_->show_history(day_ ? day_.get() : &history_);
  else if (!day_)
    plot_->catch_up();
}

QRect place_beside_rect(const QRect& main, const QSize& chart, int min_width, const QRect& room) {
  const int right_room = room.right() - main.right() - kGapPx;
  const int left_room = main.left() - room.left() - kGapPx;
  QRect r(QPoint(0, main.top()), chart);
  if (chart.width() <= right_room) {
    r.moveLeft(main.right() + 1 + kGapPx);
  } else if (chart.width() <= left_room) {
    r.moveRight(main.left() - 1 - kGapPx);
  } else if (std::max(right_room, left_room) >= min_width) {
    // Narrower, on the side with more room: the main window stays on top
    // and would cover the chart's newest minutes.
    r.setWidth(std::max(right_room, left_room));
    if (right_room >= left_room)
      r.moveLeft(main.right() + 1 + kGapPx);
    else
      r.moveRight(main.left() - 1 - kGapPx);
  } else {
    // No room on either side: below the main window, as wide as the screen.
    r = QRect(room.left(), main.bottom() + 1 + kGapPx, std::min(chart.width(), room.width()),
              chart.height());
  }
  r.moveTop(std::clamp(r.top(), room.top(), std::max(room.top(), room.bottom() + 1 - r.height())));
  return r;
}

void ChartWindow::place_beside(const QWidget& main) {
  const QScreen* screen = main.screen();
  if (!screen) return;
  // The frame's own decoration is added to the size the chart was given.
  const QSize decoration = frameGeometry().size() - geometry().size();
  const QRect r = place_beside_rect(main.frameGeometry(), size() + decoration,
                                    minimumSizeHint().width() + decoration.width(),
                                    screen->availableGeometry());
  if (r.width() != frameGeometry().width()) resize(r.width() - decoration.width(), height());
  move(r.topLeft());
}

ChartWindow* install_chart_menu_item(QMenu* file_menu, QWidget* main_window, Core& c) {
  auto* chart = new ChartWindow(main_window);
  chart->watch(c);
  QAction* item = file_menu->addAction(QString::fromUtf8(t::kMenuCaption));
  item->setObjectName("chart");
  QObject::connect(item, &QAction::triggered, chart, [chart, main_window, &c] {
    if (!chart->journal_loaded()) {
      chart->load_journal(c, chart->today());
      chart->place_beside(*main_window);
    }
    chart->list_days();
    chart->show();
    chart->raise();
    chart->activateWindow();
  });
  return chart;
}

}  // namespace fluvert::window
