// What a bare Qt Widgets program costs on this machine: one small window
// whose labels change at a fixed wake-up rate, nothing else. The controller's
// cost is measured against it, side by side (scripts/measure-timing.sh,
// scripts/measure-cost.sh).
//
//   bare_window [--interval-ms N]             one label changed every N ms (500 by default)
//   bare_window --tick-ms N [--after-ms M[,M2...]]
//                                             four labels; every N ms one changes, and M ms
//                                             later (500 by default) another, as a control
//                                             tick and its activity light going out do; with
//                                             more times, a label changes at each of them too
//                                             (as the run signal's pulse and a valve edge do)
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  int interval_ms = 500, tick_ms = 0;
  std::vector<int> after_ms{500};
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--interval-ms") == 0 && i + 1 < argc) {
      interval_ms = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--tick-ms") == 0 && i + 1 < argc) {
      tick_ms = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--after-ms") == 0 && i + 1 < argc) {
      after_ms.clear();
      std::istringstream list(argv[++i]);
      for (std::string item; std::getline(list, item, ',');)
        after_ms.push_back(std::atoi(item.c_str()));
    } else {
      std::cerr << "usage: bare_window [--interval-ms N | --tick-ms N [--after-ms M[,M2...]]]\n";
      return 2;
    }
  }
  bool afters_fit = !after_ms.empty();
  for (int m : after_ms) afters_fit = afters_fit && m > 0 && (tick_ms == 0 || m < tick_ms);
  if (interval_ms <= 0 || tick_ms < 0 || !afters_fit) {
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
  std::vector<std::unique_ptr<QTimer>> afters;
  for (std::size_t i = 0; i < after_ms.size(); ++i) {
    auto after = std::make_unique<QTimer>();
    after->setSingleShot(true);
    after->setTimerType(Qt::PreciseTimer);
    // The first time changes the last label, as the light going out does;
    // further times change the labels in between in turn.
    QLabel* label = i == 0 ? labels[count - 1] : labels[1 + (i - 1) % 2];
    QObject::connect(after.get(), &QTimer::timeout, label,
                     [label, &n] { label->setText(QString::number(n)); });
    afters.push_back(std::move(after));
  }
  QLabel* first = labels[0];
  QObject::connect(&timer, &QTimer::timeout, first, [first, &n, &afters, &after_ms, tick_ms] {
    first->setText(QString::number(++n));
    if (tick_ms > 0)
      for (std::size_t i = 0; i < afters.size(); ++i) afters[i]->start(after_ms[i]);
  });
  timer.start(tick_ms > 0 ? tick_ms : interval_ms);
  return app.exec();
}
