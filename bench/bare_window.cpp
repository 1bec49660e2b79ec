// What a bare Qt Widgets program costs on this machine: one small window
// whose label changes at a fixed wake-up rate, nothing else. The controller's
// cost is measured against it, side by side (scripts/measure-timing.sh).
//
//   bare_window [--interval-ms N]      (500 by default: two wake-ups a second)
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <iostream>

int main(int argc, char** argv) {
  int interval_ms = 500;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--interval-ms") == 0 && i + 1 < argc) {
      interval_ms = std::atoi(argv[++i]);
    } else {
      std::cerr << "usage: bare_window [--interval-ms N]\n";
      return 2;
    }
  }
  if (interval_ms <= 0) {
    std::cerr << "bare_window: the interval must be a positive number of milliseconds\n";
    return 2;
  }
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle("bare");
  window.resize(280, 350);
  auto* layout = new QVBoxLayout(&window);
  auto* label = new QLabel("0", &window);
  layout->addWidget(label);
  window.show();

  long long n = 0;
  QTimer timer;
  timer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer, &QTimer::timeout, label,
                   [label, &n] { label->setText(QString::number(++n)); });
  timer.start(interval_ms);
  return app.exec();
}
