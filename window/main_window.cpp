#include "window/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QStatusBar>
#include <algorithm>
#include <exception>

#include "settings/parameters_panel.h"
#include "state/errors.h"
#include "state/publish.h"
#include "window/path_commands.h"
#include "window/path_panel.h"
#include "window/twips.h"
#include "window/widgets.h"

namespace fluvert::window {

namespace {

// The title bar shows a few dozen characters; the caption's lead of spaces
// (eleven more after every tick) is cut at a length no title bar shows, so a
// long run does not hand the window system an ever longer title.
constexpr int kMaxCaptionLead = 1100;

// The length of the caption's lead of spaces, found a block at a time: after
// a long run the lead is hundreds of kilobytes, scanned on every refresh.
std::size_t caption_lead(const std::string& caption) {
  static const std::string spaces(4096, ' ');
  std::size_t at = 0;
  while (caption.size() - at >= spaces.size() && caption.compare(at, spaces.size(), spaces) == 0)
    at += spaces.size();
  const std::size_t lead = caption.find_first_not_of(' ', at);
  return lead == std::string::npos ? caption.size() : lead;
}

// The status line and the strip beneath it, placed by hand: a layout would
// be asked again for every new text, and the status bar would repaint itself
// whole after it.
class StripLines : public QWidget {
 public:
  StripLines(LineLabel* const* status_line, LineLabel* const* strip, QWidget* parent)
      : QWidget(parent), status_line_(status_line), strip_(strip) {}
  void place() {
    LineLabel* line = *status_line_;
    LineLabel* strip = *strip_;
    if (!line || !strip) return;
    const bool below = !strip->isHidden();
    const int line_height = below ? line->line_height() : std::max(line->line_height(), height());
    const QRect at(0, 0, width(), line_height);
    if (line->geometry() != at) line->setGeometry(at);
    if (!below) return;
    const QRect rest(0, line_height + 2, width(), std::max(0, height() - line_height - 2));
    if (strip->geometry() != rest) strip->setGeometry(rest);
  }

 protected:
  void resizeEvent(QResizeEvent*) override { place(); }

 private:
  LineLabel* const* status_line_;
  LineLabel* const* strip_;
};

}  // namespace

MainWindow::MainWindow(Core& c, AlarmSound* sound)
    : c_(c),
      binder_([this](const Handler& h) { act(h); }),
      silent_(sound ? nullptr : std::make_unique<SilentSound>()),
      annunciator_(sound ? *sound : *silent_) {
  setObjectName("Form1");
  // A small tool window: no sizable border, no maximize button, no taskbar
  // button, above all other windows.
  setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  QFont f = font();
  f.setPointSizeF(7.0);
  setFont(f);

  auto* central = new QWidget(this);
  central->setObjectName("central");
  setCentralWidget(central);
  // Created in the order of the design: later frames lie in front, so after a
  // load the temperature panel covers the log-path panel beneath it.
  build_frames(central);
  build_menus();
  build_strip();
  c_.add_observer(&annunciator_);
  refresh();
}

MainWindow::~MainWindow() {
  c_.remove_observer(&annunciator_);
  if (listening_for_clicks_) qApp->removeEventFilter(this);
}

void MainWindow::build_frames(QWidget* central) {
  auto& s = c_.s;
  auto place = [](PathPanel* p, int left) {
    p->setGeometry(twips_rect(left, 60, 4215, 3015));
    return p;
  };
  program_path_ =
      place(new PathPanel(
                {"F_2", "Путь и имя ТемпКипера", "Drive2", "Dir2", "File2", "OK2", "Path"}, &s.Path,
                [this] { OK2_click(c_); }, &s.News, binder_, central),
            8940);
  frames_[2] = program_path_;
  build_parameters_panel(central);
  build_service_panel(central);
  log_path_ = place(
      new PathPanel(
          {"F_1", "Путь и имя лог-файла ТемпКипера", "Drive1", "Dir1", "File1", "OK", "LogPath_1"},
          &s.LogPath(1), [this] { OK_click(c_); }, &s.News, binder_, central),
      4620);
  frames_[1] = log_path_;
  build_temperature_panel(central);
}

void MainWindow::act(const Handler& h) {
  run_event(c_, h);
  refresh();
}

void MainWindow::refresh() {
  // The strip and the views first: a control shows its field once its view is shown.
  show_strip();
  show_window();
  binder_.refresh();
}

QString MainWindow::shown_caption(const std::string& caption) {
  const std::size_t lead = caption_lead(caption);
  if (lead == caption.size() || lead <= static_cast<std::size_t>(kMaxCaptionLead))
    return qs(caption);
  return qs(caption.substr(lead - kMaxCaptionLead));
}

void MainWindow::show_window() {
  const auto& s = c_.s;
  const QString title = shown_caption(s.caption);
  if (windowTitle() != title) setWindowTitle(title);
  // The designed sizes are those of the whole window; the title bar and the
  // borders, once the window system has added them, come off the inside.
  const QSize decoration = frameGeometry().size() - geometry().size();
  // The status line and the strip lie below the panels and make the window
  // taller by their height.
  const int strip = statusBar()->isVisibleTo(this) ? statusBar()->height() : 0;
  const QSize size = (twips_size(s.width_twips, s.height_twips) - decoration + QSize(0, strip))
                         .expandedTo(QSize(1, 1));
  if (this->size() != size || minimumSize() != size) setFixedSize(size);
  for (int i : {1, 2, 4, 5}) {
    const Frame& fr = s.F(i);
    QWidget* w = frames_[i];
    const QPoint at(px(fr.left_twips), px(fr.top_twips));
    if (w->pos() != at) w->move(at);
    if (w->isVisibleTo(this) != fr.visible) w->setVisible(fr.visible);
  }
  const QPoint at(px(s.Frame2.left_twips), px(s.Frame2.top_twips));
  if (frame2_->pos() != at) frame2_->move(at);
  frame2_->setVisible(s.Frame2.visible);
}

void MainWindow::build_strip() {
  QStatusBar* bar = statusBar();
  bar->setObjectName("countdowns");
  bar->setSizeGripEnabled(false);
  // The status line always, the countdowns and the stop beneath it while
  // there are any.
  auto* lines = new StripLines(&status_line_, &strip_text_, bar);
  strip_lines_ = lines;
  status_line_ = new LineLabel(lines);
  status_line_->setObjectName("status_line");
  status_line_->paint_own_ground();
  strip_text_ = new LineLabel(lines);
  strip_text_->setObjectName("countdown_text");
  strip_text_->setAutoFillBackground(true);
  strip_text_->hide();
  bar->addWidget(lines, 1);
}

void MainWindow::show_strip() {
  const std::string& text = annunciator_.text();
  // Clicks are listened for only while there is an alarm to acknowledge.
  if (annunciator_.alarm_on() != listening_for_clicks_) {
    listening_for_clicks_ = annunciator_.alarm_on();
    if (listening_for_clicks_)
      qApp->installEventFilter(this);
    else
      qApp->removeEventFilter(this);
  }
  // The strip's lines are laid out again for a view of another width.
  const int width = twips_size(c_.s.width_twips, c_.s.height_twips).width();
  const std::string& line = annunciator_.status_line();
  if (text == shown_strip_ && line == shown_status_line_ && width == shown_strip_width_) return;
  QStatusBar* bar = statusBar();
  const int margins = bar->contentsMargins().top() + bar->contentsMargins().bottom() + 4;
  if (line != shown_status_line_ || width != shown_strip_width_) {
    status_line_->set_line(qs(line));
    shown_status_line_ = line;
  }
  const bool relaid = text != shown_strip_ || width != shown_strip_width_;
  shown_strip_ = text;
  shown_strip_width_ = width;
  const int line_height = status_line_->height_for(width - 8);
  status_line_->set_line_height(line_height);
  if (text.empty()) {
    strip_text_->hide();
    if (bar->height() != line_height + margins) bar->setFixedHeight(line_height + margins);
    static_cast<StripLines*>(strip_lines_)->place();
    return;
  }
  if (!relaid && strip_text_->isVisible()) return static_cast<StripLines*>(strip_lines_)->place();
  strip_text_->setText(qs(text));
  // Red while the alarm sounds, amber while a stop is counted down.
  QPalette p = strip_text_->palette();
  p.setColor(QPalette::Window,
             annunciator_.alarm_on() ? QColor(255, 150, 150) : QColor(255, 215, 110));
  p.setColor(QPalette::WindowText, Qt::black);
  strip_text_->setPalette(p);
  const int strip_height = strip_text_->height_for(width - 8);
  strip_text_->set_line_height(strip_height);
  bar->setFixedHeight(line_height + 2 + strip_height + margins);
  strip_text_->show();
  static_cast<StripLines*>(strip_lines_)->place();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::MouseButtonPress && annunciator_.alarm_on()) {
    annunciator_.acknowledge();
    refresh();
  }
  return QMainWindow::eventFilter(watched, e);
}

void MainWindow::closeEvent(QCloseEvent* e) {
  // Closing the window ends the program; no handler runs, so the port keeps
  // the last byte written. A tool window alone would not end the event loop.
  e->accept();
  QApplication::quit();
}

}  // namespace fluvert::window
