// The binder shows a field only when it moved since it was last shown; a
// click that the handler does not follow must still leave the widget showing
// the field, although the widget changed itself.
#include "window/binder.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QScrollBar>

#include "state/fields.h"

namespace fluvert::window {
namespace {

struct Fixture {
  Binder binder{[this](const Handler& h) {
    h();
    binder.refresh();
  }};
};

TEST(Binder, AMenuMarkTheHandlerKeepsComesBackAfterTheClick) {
  Fixture f;
  bool mark = true;
  int runs = 0;
  QAction a("x");
  f.binder.action(
      &a, [&] { ++runs; }, &mark);
  f.binder.refresh();
  ASSERT_TRUE(a.isChecked());
  a.trigger();  // Qt unchecks it; the handler leaves the mark set
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(a.isChecked());
  mark = false;
  f.binder.refresh();
  EXPECT_FALSE(a.isChecked());
}

TEST(Binder, ACheckBoxAndABarTheHandlerRefusesShowTheFieldAgain) {
  Fixture f;
  CheckBox box(0);
  QCheckBox w;
  // The handler takes the click back.
  f.binder.check(&w, &box, [&] { box.set(0); });
  f.binder.refresh();
  EXPECT_EQ(w.checkState(), Qt::Unchecked);
  w.click();
  EXPECT_EQ(w.checkState(), Qt::Unchecked);

  Bar bar(0, 100, 40);
  QScrollBar s(Qt::Vertical);
  f.binder.bar(&s, &bar);
  f.binder.refresh();
  EXPECT_EQ(s.value(), bar_to_widget(bar, 40));
  bar.on_change = [&] { bar.set(40); };
  s.setValue(bar_to_widget(bar, 70));
  EXPECT_EQ(bar.value(), 40);
  EXPECT_EQ(s.value(), bar_to_widget(bar, 40));
}

}  // namespace
}  // namespace fluvert::window
