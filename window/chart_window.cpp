#include "window/chart_window.h"

#include <QAction>
#include <QChartView>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

#include "settings/journal.h"
#include "state/numbers.h"
#include "window/chart_plots.h"

namespace fluvert::window {

namespace {

const char* const kTitle = "График температур";
const char* const kMenuCaption = "График температур";
const char* const kRangeLabel = "Показать:";
const char* const kRanges[3] = {"10 мин", "1 час", "весь прогон"};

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

}  // namespace

// Takes the snapshot after every event and keeps from it what the chart
// draws: the ticks and the run starts.
class ChartWindow::Feed : public StatusObserver {
 public:
  Feed(Core& c, ChartWindow& chart, Clock clock)
      : c_(c),
        chart_(chart),
        clock_(std::move(clock)),
        ticks_(c.ticks),
        run_started_ms_(c.run_started_ms) {
    c.add_observer(this);
  }
  ~Feed() override { c_.remove_observer(this); }
  std::string observer_name() const override { return kTitle; }
  void status_changed(const Status& st) override {
    if (st.run_started_ms != run_started_ms_) chart_.run_started();
    run_started_ms_ = st.run_started_ms;
    if (st.ticks == ticks_) return;
    ticks_ = st.ticks;
    chart_.sample(st, clock_());
  }

 private:
  Core& c_;
  ChartWindow& chart_;
  Clock clock_;
  std::uint64_t ticks_;
  long long run_started_ms_;
};

ChartWindow::ChartWindow(QWidget* parent) : QWidget(parent) {
  // A window of its own beside the main window, not a part of it.
  setWindowFlag(Qt::Window);
  setObjectName("chart_window");
  setWindowTitle(QString::fromUtf8(kTitle));
  resize(760, 520);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->setSpacing(0);
  auto* bar = new QHBoxLayout();
  bar->addWidget(new QLabel(QString::fromUtf8(kRangeLabel), this));
  range_box_ = new QComboBox(this);
  range_box_->setObjectName("range");
  for (const char* r : kRanges) range_box_->addItem(QString::fromUtf8(r));
  range_box_->setCurrentIndex(static_cast<int>(range_));
  bar->addWidget(range_box_);
  bar->addStretch(1);
  layout->addLayout(bar);
  QObject::connect(range_box_, &QComboBox::currentIndexChanged, this,
                   [this](int i) { set_range(static_cast<ChartRange>(i)); });

  plots_ = std::make_unique<ChartPlots>(this);
  layout->addWidget(plots_->temperature_view(), 1);
  layout->addWidget(plots_->valve_view());
}

ChartWindow::~ChartWindow() = default;

void ChartWindow::sample(const Status& st, const QDateTime& when) {
  const long long ms = when.toMSecsSinceEpoch();
  if (run_started_) history_.mark_run_start(ms);
  run_started_ = false;
  history_.add(sample_of(st, ms));
  if (isVisible()) redraw();
}

void ChartWindow::load_journal(Core& c, const QDate& day) {
  journal_loaded_ = true;
  const auto entries = Journal(c).read_day(day.year(), day.month(), day.day());
  std::vector<ChartSample> older;
  older.reserve(entries.size());
  int valve = -1;
  for (const JournalEntry& e : entries) {
    ChartSample s;
    s.ms = ms_of(e.time);
    if (s.ms < 0) continue;
    for (int k = 1; k <= 4 && !no_reading_yet(e); ++k) {
      const double t = leading_number(e.temperatures[static_cast<std::size_t>(k - 1)]);
      if (row_enabled(c.s, k) && t != 0) s.t[static_cast<std::size_t>(k - 1)] = t;
    }
    // The valve is known from its first switching of the day on.
    if (e.kind == "valve open") valve = 1;
    if (e.kind == "valve close") valve = 0;
    if (e.kind == "system start") history_.mark_run_start(s.ms);
    s.valve = valve;
    older.push_back(s);
  }
  history_.add_older(older);
  if (isVisible()) redraw();
}

void ChartWindow::watch(Core& c, Clock clock) {
  feed_.reset();
  feed_ = std::make_unique<Feed>(c, *this, std::move(clock));
}

void ChartWindow::set_range(ChartRange range) {
  range_ = range;
  if (range_box_->currentIndex() != static_cast<int>(range))
    range_box_->setCurrentIndex(static_cast<int>(range));
  if (isVisible()) redraw();
}

void ChartWindow::redraw() {
  plots_->draw(history_, history_.span(range_, QDateTime::currentMSecsSinceEpoch()));
}

void ChartWindow::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // While hidden the chart only collects; it catches up here.
  redraw();
}

void ChartWindow::place_beside(const QWidget& main) {
  const QRect g = main.frameGeometry();
  const int w = frameGeometry().width();
  int x = g.right() + 1 + kGapPx;
  int y = g.top();
  if (const QScreen* screen = main.screen()) {
    const QRect room = screen->availableGeometry();
    if (x + w > room.right()) x = g.left() - kGapPx - w;
    x = std::clamp(x, room.left(), std::max(room.left(), room.right() - w));
    y = std::clamp(y, room.top(), std::max(room.top(), room.bottom() - frameGeometry().height()));
  }
  move(x, y);
}

ChartWindow* install_chart_menu_item(QMenu* file_menu, QWidget* main_window, Core& c) {
  auto* chart = new ChartWindow(main_window);
  chart->watch(c);
  QAction* item = file_menu->addAction(QString::fromUtf8(kMenuCaption));
  item->setObjectName("chart");
  QObject::connect(item, &QAction::triggered, chart, [chart, main_window, &c] {
    if (!chart->journal_loaded()) {
      // The day of the latest tick: the chart and the journal then agree on
      // "today" also just after midnight.
      const auto& h = chart->history();
      chart->load_journal(
          c, h.empty() ? QDate::currentDate() : QDateTime::fromMSecsSinceEpoch(h.back().ms).date());
      chart->place_beside(*main_window);
    }
    chart->show();
    chart->raise();
    chart->activateWindow();
  });
  return chart;
}

}  // namespace fluvert::window
