// What a bare Qt Widgets program costs on this machine: one small window
// whose labels change at a fixed wake-up rate, nothing else. The controller's
// cost is measured against it, side by side (scripts/measure-timing.sh,
// scripts/measure-cost.sh).
//
//   bare_window [--interval-ms N]             one label changed every N ms (500 by default)
//   bare_window --tick-ms N [--after-ms M]    four labels; every N ms one changes, and M ms
//                                             later (500 by default) another, as a control
//                                             tick and its activity light going out do
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <iostream>

int main(int argc, char** argv) {
  int interval_ms = 500, tick_ms = 0, after_ms = 500;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--interval-ms") == 0 && i + 1 < argc) {
      interval_ms = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--tick-ms") == 0 && i + 1 < argc) {
      tick_ms = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--after-ms") == 0 && i + 1 < argc) {
      after_ms = std::atoi(argv[++i]);
    } else {
      std::cerr << "usage: bare_window [--interval-ms N | --tick-ms N [--after-ms M]]\n";
      return 2;
    }
  }
  if (interval_ms <= 0 || tick_ms < 0 || after_ms <= 0 || (tick_ms > 0 && after_ms >= tick_ms)) {
    std::cerr << "bare_window: the intervals must be positive numbers of milliseconds, "
                 "the one after a tick shorter than the tick\n";
    return 2;
  }
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle("bare");
  window.resize(280, 350);
  auto* layout = new QVBoxLayout(&window);
  QLabel* labels[4] = {};
  const int count = tick_ms > 0 ? 4 : 1;
  for (int i = 0; i < count; ++i) {
    labels[i] = new QLabel("0", &window);
    layout->addWidget(labels[i]);
  }
  window.show();

  long long n = 0;
  QTimer timer;
  timer.setTimerType(Qt::PreciseTimer);
  QTimer after;
  after.setSingleShot(true);
  after.setTimerType(Qt::PreciseTimer);
  QLabel* first = labels[0];
  QLabel* second = labels[count - 1];
  QObject::connect(&after, &QTimer::timeout, second,
                   [second, &n] { second->setText(QString::number(n)); });
  QObject::connect(&timer, &QTimer::timeout, first, [first, &n, &after, tick_ms, after_ms] {
    first->setText(QString::number(++n));
    if (tick_ms > 0) after.start(after_ms);
  });
  timer.start(tick_ms > 0 ? tick_ms : interval_ms);
  return app.exec();
}
