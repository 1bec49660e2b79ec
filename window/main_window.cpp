#include "window/main_window.h"

#include <QApplication>
#include <QCloseEvent>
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

}  // namespace

MainWindow::MainWindow(Core& c) : c_(c), binder_([this](const Handler& h) { act(h); }) {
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
  refresh();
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
  // The views first: a control shows its field once its view is shown.
  show_window();
  binder_.refresh();
}

QString MainWindow::shown_caption(const std::string& caption) {
  const std::size_t lead = caption.find_first_not_of(' ');
  if (lead == std::string::npos || lead <= static_cast<std::size_t>(kMaxCaptionLead))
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
  const QSize size =
      (twips_size(s.width_twips, s.height_twips) - decoration).expandedTo(QSize(1, 1));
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

void MainWindow::closeEvent(QCloseEvent* e) {
  // Closing the window ends the program; no handler runs, so the port keeps
  // the last byte written. A tool window alone would not end the event loop.
  e->accept();
  QApplication::quit();
}

}  // namespace fluvert::window
