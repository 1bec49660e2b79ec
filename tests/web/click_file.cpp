// Loaded into the program under test (LD_PRELOAD): clicks the controls whose
// object names the test appends, one a line, to the file named by
// FLUVERT_TEST_CLICK_FILE, as an operator would. A line "?name" asks what the
// window shows instead: "name=<checked or value>" is appended to that file's
// name with ".out" (a check mark or box 1/0, a scroll bar its value).
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QScrollBar>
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

QString shown(const QString& name) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* a = w->findChild<QAction*>(name)) return a->isChecked() ? "1" : "0";
    if (auto* b = w->findChild<QAbstractButton*>(name)) return b->isChecked() ? "1" : "0";
    if (auto* s = w->findChild<QScrollBar*>(name)) return QString::number(s->value());
  }
  return "?";
}

void answer(const QString& name) {
  QFile out(qEnvironmentVariable("FLUVERT_TEST_CLICK_FILE") + ".out");
  if (out.open(QIODevice::Append)) out.write((name + "=" + shown(name) + "\n").toUtf8());
}

void poll() {
  QFile f(qEnvironmentVariable("FLUVERT_TEST_CLICK_FILE"));
  if (!f.open(QIODevice::ReadOnly) || f.size() <= read_up_to) return;
  f.seek(read_up_to);
  const QByteArray added = f.readAll();
  const qsizetype end = added.lastIndexOf('\n') + 1;  // whole lines only
  read_up_to += end;
  for (const QByteArray& line : added.left(end).split('\n'))
    if (line.trimmed().startsWith('?'))
      answer(QString::fromUtf8(line.trimmed().mid(1)));
    else if (!line.trimmed().isEmpty())
      click(QString::fromUtf8(line.trimmed()));
}

void start() {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  auto* t = new QTimer(qApp);
  QObject::connect(t, &QTimer::timeout, qApp, poll);
  t->start(100);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(start)
