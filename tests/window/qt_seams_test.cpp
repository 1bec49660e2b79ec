// The Qt seams of the core: the timer host and the operator's message box.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include "state/timer.h"
#include "window/qt_operator.h"
#include "window/qt_timer_host.h"

namespace fluvert {
namespace {

using window::QtTimerHost;

TEST(QtTimerHost, FollowsTheCoreTimer) {
  QtTimerHost host;
  Timer t{500, false};
  t.attach(&host);
  EXPECT_FALSE(host.running(t));
  t.set_enabled(true);
  EXPECT_TRUE(host.running(t));
  t.set_interval(0);  // an interval of 0 never fires
  EXPECT_FALSE(host.running(t));
  t.set_interval(65535);
  EXPECT_TRUE(host.running(t));
  t.set_enabled(false);
  EXPECT_FALSE(host.running(t));
}

TEST(QtTimerHost, AnEnabledTimerRunsFromItsAttachment) {
  QtTimerHost host;
  Timer t{400, true};
  t.attach(&host);
  EXPECT_TRUE(host.running(t));
}

TEST(QtOperator, MessageHasTheProgramTitleAndOnlyAnOkButton) {
  window::QtOperator op;
  QString title, text;
  QMessageBox::Icon icon = QMessageBox::Warning;
  QList<QAbstractButton*> buttons;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    title = box->windowTitle();
    text = box->text();
    icon = box->icon();
    buttons = box->buttons();
    ASSERT_EQ(box->standardButton(buttons.value(0)), QMessageBox::Ok);
    box->accept();
  });
  op.message("LPT driver error\r\ndlportio.dll");
  EXPECT_EQ(title, QStringLiteral("Флюверт"));
  EXPECT_EQ(text, QStringLiteral("LPT driver error\ndlportio.dll"));
  EXPECT_EQ(icon, QMessageBox::NoIcon);
  EXPECT_EQ(buttons.size(), 1);
}

TEST(QtOperator, KeepsTheWindowOnTop) {
  window::QtOperator op;
  QWidget w;
  op.set_window(&w);
  op.keep_on_top();
  EXPECT_TRUE(w.windowFlags() & Qt::WindowStaysOnTopHint);
}

}  // namespace
}  // namespace fluvert
