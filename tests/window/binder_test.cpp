// The binder shows a field only when it moved since it was last shown; a
// click that the handler does not follow must still leave the widget showing
// the field, although the widget changed itself.
#include "window/binder.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QScrollBar>
#include <functional>
#include <string>

#include "state/fields.h"
#include "window/widgets.h"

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
  // A second mark, bound after other bindings, follows its own field; a
  // click on one leaves the other as it is.
  bool other = false;
  QAction b("y");
  f.binder.on_refresh([] {});
  f.binder.action(&b, {}, &other);
  f.binder.refresh();
  EXPECT_FALSE(a.isChecked());
  EXPECT_FALSE(b.isChecked());
  other = true;
  f.binder.refresh();
  EXPECT_FALSE(a.isChecked());
  EXPECT_TRUE(b.isChecked());
  b.trigger();  // Qt unchecks it; the field still says checked
  EXPECT_TRUE(b.isChecked());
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

// A window with two views on its central widget, the second in front of the
// first. While the back view cannot be seen its fields are not looked at;
// once it can be seen again it shows every field as it now stands.
TEST(Binder, AViewThatCannotBeSeenShowsItsFieldsOnceItIsSeenAgain) {
  struct Case {
    const char* name;
    std::function<void(QWidget&back, QWidget&front)> hide_back, show_back;
  };
  const Case cases[] = {
      {"hidden", [](QWidget& back, QWidget&) { back.hide(); },
       [](QWidget& back, QWidget&) { back.show(); }},
      {"covered by the view in front", [](QWidget&, QWidget& front) { front.move(0, 0); },
       [](QWidget&, QWidget& front) { front.move(300, 0); }},
      {"moved out of the window", [](QWidget& back, QWidget&) { back.move(1000, 0); },
       [](QWidget& back, QWidget&) { back.move(0, 0); }},
  };
  for (const Case& k : cases) {
    Fixture f;
    QWidget win;
    win.resize(400, 200);
    QWidget central(&win);
    central.setGeometry(0, 0, 400, 200);
    QWidget back(&central);
    back.setGeometry(0, 0, 200, 200);
    back.setAutoFillBackground(true);
    QWidget front(&central);
    front.setGeometry(300, 0, 200, 200);
    front.setAutoFillBackground(true);
    std::string back_field = "1", front_field = "a";
    Label back_label{"1"};
    CheckBox back_box(0);
    QLabel back_text(&back), back_coloured(&back), front_text(&front);
    QCheckBox back_check(&back);
    f.binder.text(&back_text, &back_field);
    f.binder.label(&back_coloured, &back_label, true);
    f.binder.check(&back_check, &back_box);
    f.binder.text(&front_text, &front_field);
    win.show();
    f.binder.refresh();
    ASSERT_EQ(back_text.text(), "1") << k.name;

    k.hide_back(back, front);
    back_field = "2";
    back_label.text = "2";
    back_label.enabled = false;
    back_box.set(1);
    front_field = "b";
    f.binder.refresh();
    EXPECT_EQ(front_text.text(), "b") << k.name << ": the view in front is seen";

    k.show_back(back, front);
    f.binder.refresh();
    EXPECT_EQ(back_text.text(), "2") << k.name;
    EXPECT_EQ(back_coloured.text(), "2") << k.name;
    EXPECT_FALSE(back_coloured.isEnabled()) << k.name;
    EXPECT_EQ(back_check.checkState(), Qt::Checked) << k.name;
  }
}

}  // namespace
}  // namespace fluvert::window
