// Loaded into the program under test (LD_PRELOAD): clicks the controls whose
// object names the test appends, one a line, to the file named by
// FLUVERT_TEST_CLICK_FILE, as an operator would.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QTimer>
#include <QWidget>

namespace {

qint64 read_up_to = 0;

void click(const QString& name) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* a = w->findChild<QAction*>(name)) {
      a->trigger();
      return;
    }
    if (auto* b = w->findChild<QAbstractButton*>(name)) {
      b->click();
      return;
    }
  }
  qWarning("click_file: no control named %s", qPrintable(name));
}

void poll() {
  QFile f(qEnvironmentVariable("FLUVERT_TEST_CLICK_FILE"));
  if (!f.open(QIODevice::ReadOnly) || f.size() <= read_up_to) return;
  f.seek(read_up_to);
  const QByteArray added = f.readAll();
  const qsizetype end = added.lastIndexOf('\n') + 1;  // whole lines only
  read_up_to += end;
  for (const QByteArray& line : added.left(end).split('\n'))
    if (!line.trimmed().isEmpty()) click(QString::fromUtf8(line.trimmed()));
}

void start() {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  auto* t = new QTimer(qApp);
  QObject::connect(t, &QTimer::timeout, qApp, poll);
  t->start(100);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(start)
