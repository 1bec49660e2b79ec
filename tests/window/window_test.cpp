// The window on the core: widgets found by their object names are clicked,
// and the state and its display are checked. Time runs on the virtual clock
// only; the tests never wait.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QBackingStore>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QWheelEvent>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>

#include "control/tick.h"
#include "port/lpt.h"
#include "port/valve_commands.h"
#include "settings/load.h"
#include "settings/parameters_panel.h"
#include "settings/settings_io.h"
#include "state/errors.h"
#include "tests/support/fakes.h"
#include "tests/support/settings_fixture.h"
#include "window/build_helpers.h"
#include "window/main_window.h"
#include "window/news_box.h"
#include "window/path_panel.h"
#include "window/twips.h"
#include "window/widgets.h"

namespace fluvert {
namespace {

using window::MainWindow;
using window::twips_size;

// A window on a rig, started as the program starts it, in the rig's folder.
struct Session {
  explicit Session(char decimal = '.') : rig(decimal) {
    std::filesystem::current_path(rig.dir.path());
    win = std::make_unique<MainWindow>(rig.c());
    win->act([this] { LPT_set(rig.c()); });
    win->act([this] { load_settings(rig.c()); });
    win->show();
  }
  ~Session() {
    win.reset();
    std::filesystem::current_path(home);
  }

  template <class W>
  W* get(const char* name) {
    W* w = win->findChild<W*>(QString::fromLatin1(name));
    if (!w) ADD_FAILURE() << "no " << name;
    return w;
  }
  void click(const char* name) { get<QAbstractButton>(name)->click(); }
  void trigger(const char* name) { get<QAction>(name)->trigger(); }
  bool menu_enabled(const char* name) { return get<QMenu>(name)->menuAction()->isEnabled(); }
  bool frame_shown(const char* name) { return get<QWidget>(name)->isVisible(); }
  // Line n (from 1) of the settings file.
  std::string settings_line(int n) {
    std::istringstream in(testing::read_file(rig.c().settings_path));
    std::string line;
    for (int i = 0; i < n && std::getline(in, line); ++i) {
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }

  std::filesystem::path home = std::filesystem::current_path();
  testing::Rig rig;
  std::unique_ptr<MainWindow> win;
};

TEST(Window, StartAndStopTheSystem) {
  Session w;
  // The pin boxes show the pins as the port has them after every action.
  auto pins_shown = [&w] {
    int high = 0;
    for (int k = 0; k <= 7; ++k) {
      high += w.rig.s().pin(k) == "1";
      const std::string name = "pin_" + std::to_string(k);
      EXPECT_EQ(w.get<window::PinBox>(name.c_str())->text().toStdString(), w.rig.s().pin(k))
          << name;
    }
    return high;
  };
  w.trigger("ss_1");  // a stop pin, so that a pin is high after the stop
  w.click("Start_sys_button");
  EXPECT_TRUE(w.rig.s().Timer1.enabled());
  pins_shown();
  w.click("Stop_sys_button");
  EXPECT_FALSE(w.rig.s().Timer1.enabled());
  EXPECT_GT(pins_shown(), 0);
  const QString news = w.get<window::NewsBox>("News")->toPlainText();
  EXPECT_TRUE(news.startsWith(QStringLiteral("СИСТЕМА ОСТАНОВЛЕНА\n"))) << news.toStdString();
  EXPECT_EQ(w.get<window::NewsBox>("News")->ground(), QColor(255, 200, 200));
}

struct ViewCase {
  const char* name;
  const char* open;   // menu item
  const char* frame;  // the view's frame
  const char* apply;  // its apply button
  int width, height;  // twips
  bool menus_greyed;
  friend void PrintTo(const ViewCase& v, std::ostream* os) { *os << v.name; }
};

class Views : public ::testing::TestWithParam<ViewCase> {};

TEST_P(Views, OpenAndApply) {
  const ViewCase& v = GetParam();
  Session w;
  w.trigger(v.open);
  // The view's designed size, and the status line below it.
  const QSize status_line(0, w.win->statusBar()->height());
  EXPECT_GT(status_line.height(), 0);
  EXPECT_EQ(w.win->frameGeometry().size(), twips_size(v.width, v.height) + status_line);
  EXPECT_TRUE(w.frame_shown(v.frame));
  EXPECT_EQ(w.get<QWidget>(v.frame)->pos(), QPoint(0, 0));
  EXPECT_FALSE(w.frame_shown("F_4"));
  for (const char* menu : {"file", "Tune", "Work"})
    EXPECT_EQ(w.menu_enabled(menu), !v.menus_greyed);

  w.click(v.apply);
  EXPECT_EQ(w.win->frameGeometry().size(), twips_size(4185, 5205) + status_line);
  EXPECT_TRUE(w.frame_shown("F_4"));
  for (const char* frame : {"F_1", "F_2", "F_5"}) EXPECT_FALSE(w.frame_shown(frame));
  for (const char* menu : {"file", "Tune", "Work"}) EXPECT_TRUE(w.menu_enabled(menu));
  // The service panel lies outside every window size.
  EXPECT_FALSE(w.win->rect().intersects(w.get<QWidget>("Frame2")->geometry()));
}

INSTANTIATE_TEST_SUITE_P(
    Window, Views,
    ::testing::Values(ViewCase{"Parameters", "settings", "F_5", "OK_set", 5640, 5805, false},
                      ViewCase{"LogPath", "fi", "F_1", "OK", 4380, 3735, true},
                      ViewCase{"ProgramPath", "tk", "F_2", "OK2", 4380, 3735, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The texts of a hidden view are brought up to date as it opens.
TEST(Window, AViewShowsWhatChangedWhileItWasHidden) {
  Session w;
  ASSERT_FALSE(w.frame_shown("F_5"));
  w.rig.s().step_up = "7,5";
  w.win->refresh();
  w.trigger("settings");
  EXPECT_EQ(w.get<QLineEdit>("step_up")->text(), QStringLiteral("7,5"));
}

TEST(Window, SensorMenuKeepsOneMark) {
  Session w;
  w.trigger("da_3");
  for (int i = 1; i <= 5; ++i) {
    const bool want = i == 3;
    EXPECT_EQ(w.rig.s().da(i), want) << i;
    EXPECT_EQ(w.get<QAction>(("da_" + std::to_string(i)).c_str())->isChecked(), want) << i;
  }
  EXPECT_EQ(w.settings_line(77), "True");
  // Qt unchecks a checked item when it is clicked; the core keeps it checked.
  w.trigger("na_2");
  EXPECT_TRUE(w.get<QAction>("na_2")->isChecked());
}

// Typing and clicking in the option panels writes the fields at once.
TEST(Window, TextBoxesAndCheckBoxesWriteTheirFields) {
  Session w;
  auto& s = w.rig.s();
  struct Typed {
    const char* box;
    std::string* field;
  } typed[] = {{"step_up", &s.step_up}, {"pulse_time", &s.pulse_time}, {"time3", &s.time3}};
  for (const Typed& t : typed) {
    auto* box = w.get<QLineEdit>(t.box);
    box->selectAll();
    box->insert(QStringLiteral("12,5"));
    EXPECT_EQ(*t.field, "12,5") << t.box;
  }
  w.click("Ch_pulse");
  EXPECT_EQ(s.Ch_pulse.value(), 0);
  EXPECT_EQ(w.get<QCheckBox>("Ch_pulse")->checkState(), Qt::Unchecked);

  // The manual rate switch runs its handler: in PWM take-off it frees the bar.
  w.trigger("SHIM");
  EXPECT_FALSE(w.get<QScrollBar>("manual_otb")->isEnabled());
  w.click("manual_otb_Ch");
  EXPECT_TRUE(s.manual_otb.enabled);
  EXPECT_TRUE(w.get<QScrollBar>("manual_otb")->isEnabled());
}

struct BarCase {
  const char* name;
  char decimal;
  int value;  // V(3) after the change; 0: one step with the upper arrow
  const char* shown;
  friend void PrintTo(const BarCase& b, std::ostream* os) { *os << b.name; }
};

class ThresholdBar : public ::testing::TestWithParam<BarCase> {};

TEST_P(ThresholdBar, ShowsAndStoresTheThreshold) {
  const BarCase& b = GetParam();
  Session w(b.decimal);
  auto* bar = w.get<QScrollBar>("V_3");
  if (b.value)
    bar->setValue(window::bar_to_widget(w.rig.s().V(3), b.value));
  else
    bar->triggerAction(QAbstractSlider::SliderSingleStepSub);  // the upper arrow
  const int want = b.value ? b.value : 881;
  EXPECT_EQ(w.rig.s().V(3).value(), want);
  EXPECT_EQ(w.get<QLabel>("T2_3")->text(), QString::fromUtf8(b.shown));
  EXPECT_EQ(w.settings_line(70), " " + std::to_string(want) + " ");
}

INSTANTIATE_TEST_SUITE_P(Window, ThresholdBar,
                         ::testing::Values(BarCase{"UpperArrowRaises", '.', 0, "88.1"},
                                           BarCase{"DecimalComma", ',', 905, "90,5"},
                                           BarCase{"DecimalPoint", '.', 905, "90.5"}),
                         [](const auto& info) { return std::string(info.param.name); });

// One wheel notch up over a bar, as a mouse delivers it.
void wheel_notch(QScrollBar* bar) {
  const QPointF at(bar->width() / 2.0, bar->height() / 2.0);
  QWheelEvent e(at, bar->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                Qt::NoScrollPhase, false);
  QApplication::sendEvent(bar, &e);
}

struct WheelCase {
  const char* bar;
  int line;  // of the settings file, 0: the field is not stored by the bar alone
  int (*value)(const ControlState&);
  int trough;  // the value after one click into the trough above the slider
};

// A wheel turned over a bar that was not clicked moves nothing; after a
// click on it the wheel moves it, until the pointer leaves it. A click into
// the trough moves a threshold by 1.0 °C, the period and the rate by one.
TEST(Window, BarsTakeTheWheelOnlyAfterAClickAndStepByAStatedTroughStep) {
  const WheelCase cases[] = {
      {"V_1", 68, [](const ControlState& s) { return s.V(1).value(); }, 890},
      {"V_4", 71, [](const ControlState& s) { return s.V(4).value(); }, 890},
      {"dopusk", 109, [](const ControlState& s) { return s.dopusk.value(); }, 11},
      {"hot", 0, [](const ControlState& s) { return s.hot.value(); }, 1000},
      {"Interval", 74, [](const ControlState& s) { return s.Interval.value(); }, 3},
      {"manual_otb", 0, [](const ControlState& s) { return s.manual_otb.value(); }, 1},
  };
  for (const WheelCase& k : cases) {
    SCOPED_TRACE(k.bar);
    Session w;
    w.trigger("SHIM");   // frees the PWM tolerance and the manual rate
    w.trigger("kul_4");  // the cooler row in use
    w.click("manual_otb_Ch");
    auto& s = w.rig.s();
    if (std::string(k.bar) == "hot") w.trigger("settings");
    auto* bar = w.get<QScrollBar>(k.bar);
    const int before = k.value(s);
    const std::string file_before = k.line ? w.settings_line(k.line) : "";

    wheel_notch(bar);
    EXPECT_EQ(k.value(s), before);
    if (k.line) {
      EXPECT_EQ(w.settings_line(k.line), file_before);
    }

    // The click on the bar: the window becomes active and the bar takes the focus.
    QApplication::setActiveWindow(w.win.get());
    bar->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(bar->hasFocus());
    wheel_notch(bar);
    EXPECT_GT(k.value(s), before);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(bar, &leave);
    const int wheeled = k.value(s);
    wheel_notch(bar);
    EXPECT_EQ(k.value(s), wheeled);

    // Back to where it stood, then one click into the trough above the slider.
    bar->setValue(bar->maximum() + bar->minimum() - before);
    ASSERT_EQ(k.value(s), before);
    bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    EXPECT_EQ(k.value(s), k.trough);
  }
}

TEST(Window, PathPickedFromTheFileList) {
  Session w;
  const std::filesystem::path logs = w.rig.dir.path() / "Logs";
  std::filesystem::create_directory(logs);
  testing::write_file((logs / "keeper.log").string(), "12:00:01\r\n");
  w.trigger("fi");
  window::PathPanel* panel = w.win->log_path_panel();
  // The lists start in the program's folder; open the folder below it.
  QListWidget* dirs = w.get<QListWidget>("Dir1");
  const auto found = dirs->findItems(QStringLiteral("Logs"), Qt::MatchEndsWith);
  ASSERT_EQ(found.size(), 1);
  emit dirs->itemActivated(found.front());
  QListWidget* files = w.get<QListWidget>("File1");
  const auto file = files->findItems(QStringLiteral("keeper.log"), Qt::MatchExactly);
  ASSERT_EQ(file.size(), 1);
  emit files->itemClicked(file.front());

  const std::string want =
      QDir::toNativeSeparators(QString::fromStdString((logs / "keeper.log").string()))
          .toStdString();
  EXPECT_EQ(w.rig.s().LogPath(1), want);
  EXPECT_EQ(w.get<QLineEdit>("LogPath_1")->text().toStdString(), want);

  // The box stays editable: what the operator types is the path at once.
  auto* box = w.get<QLineEdit>("LogPath_1");
  box->end(false);
  box->insert(QStringLiteral(".old"));
  EXPECT_EQ(w.rig.s().LogPath(1), want + ".old");

  // A folder that cannot be listed keeps the lists where they were.
  const QString before = panel->directory();
  EXPECT_FALSE(panel->set_directory(QString::fromStdString((logs / "missing").string())));
  EXPECT_EQ(panel->directory(), before);
  EXPECT_NE(w.rig.s().News.find("missing"), std::string::npos);

  // Choosing the drive again goes back to the program's folder on it.
  QComboBox* drives = w.get<QComboBox>("Drive1");
  emit drives->activated(drives->currentIndex());
  EXPECT_EQ(panel->directory(), QDir::currentPath());
  EXPECT_TRUE(files->findItems(QStringLiteral("mytunes.log"), Qt::MatchExactly).size() == 1);

  w.click("OK");
  EXPECT_EQ(w.settings_line(2), want + ".old");
}

// A message is wrapped to the box's width; one taller than the box gets a
// scroll bar, which goes again with the next short message.
TEST(Window, NewsWrapsAndScrollsALongMessage) {
  Session w;
  auto* news = w.get<window::NewsBox>("News");
  auto* bar = news->findChild<QScrollBar*>();
  ASSERT_NE(bar, nullptr);
  auto show = [&](const std::string& m) {
    w.rig.s().News = m;
    w.win->refresh();
  };
  show("Клапан открыт");
  const int one_line = news->content_height();
  EXPECT_EQ(news->toPlainText(), QStringLiteral("Клапан открыт"));
  EXPECT_FALSE(bar->isVisible());

  show("Дефлегматор в норме\r\nНасадка в норме\r\nКлапан закрыт");
  EXPECT_EQ(news->toPlainText(),
            QStringLiteral("Дефлегматор в норме\nНасадка в норме\nКлапан закрыт"));
  EXPECT_EQ(news->content_height(), 3 * one_line);
  EXPECT_FALSE(bar->isVisible());

  std::string path_error = "Не удается открыть файл";
  for (int i = 0; i < 8; ++i) path_error += " /очень/длинный/путь/к/логу";
  show(path_error);
  EXPECT_GT(news->content_height(), 3 * one_line);  // wrapped, not cut
  EXPECT_TRUE(bar->isVisible());
  EXPECT_EQ(bar->maximum(), news->content_height() - (news->contentsRect().height() - 4));

  show("Клапан открыт\r\nНасадка в норме\r\nКлапан открыт");
  EXPECT_FALSE(bar->isVisible());
  EXPECT_EQ(news->content_height(), 3 * one_line);
}

// The ground and border are kept as a picture for each look: whatever the
// ground (the core's colour or the palette's), size or state, the box draws
// what the style draws for a plain sunken frame, also when a look comes back
// from the picture.
TEST(Window, NewsBorderIsTheStylesFrameInEveryLook) {
  QWidget top;
  auto* news = new window::NewsBox(&top);
  QFrame plain(&top);
  plain.setFrameStyle(news->frameStyle());
  plain.setAutoFillBackground(true);
  plain.setBackgroundRole(QPalette::Base);
  struct Look {
    QColor back;
    QSize size;
    bool enabled;
    bool from_core;  // set_colours rather than the palette
  };
  const Look looks[] = {{QColor(255, 200, 200), {181, 65}, true, true},
                        {QColor(200, 255, 200), {181, 65}, true, true},
                        {QColor(255, 200, 200), {181, 65}, true, true},  // from the picture
                        {QColor(255, 200, 200), {120, 40}, true, false},
                        {QColor(200, 255, 200), {120, 40}, false, false},
                        {QColor(200, 255, 200), {120, 40}, false, true}};
  for (const Look& look : looks) {
    for (QFrame* f : {static_cast<QFrame*>(news), &plain}) {
      QPalette p = f->palette();
      p.setColor(QPalette::Base, f == news && look.from_core ? QColor(Qt::blue) : look.back);
      f->setPalette(p);
      f->resize(look.size);
      f->setEnabled(look.enabled);
    }
    news->set_colours(look.from_core ? look.back : QColor(), QColor());
    EXPECT_EQ(news->ground(), look.back);
    EXPECT_EQ(news->grab().toImage(), plain.grab().toImage())
        << look.back.name().toStdString() << " " << look.size.width() << " " << look.enabled;
  }
}

// A message's lines are drawn once and copied after that: the box shows the
// same pixels when a message and its ground come back, and the lines are
// really there (dark pixels where the text goes).
TEST(Window, NewsDrawsAMessageTheSameWhenItComesBack) {
  QWidget top;
  auto* news = new window::NewsBox(&top);
  news->resize(181, 65);
  const QColor green(200, 255, 200), red(255, 200, 200);
  auto shown = [&](const QString& text, const QColor& ground) {
    news->set_text(text);
    news->set_colours(ground, Qt::black);
    return news->grab().toImage();
  };
  const QImage open = shown(QStringLiteral("Скорость отбора 40%\nКлапан открыт"), green);
  const QImage shut = shown(QStringLiteral("Скорость отбора 40%\nКлапан закрыт"), red);
  EXPECT_NE(open, shut);
  EXPECT_EQ(shown(QStringLiteral("Скорость отбора 40%\nКлапан открыт"), green), open);
  int dark = 0;
  for (int y = 0; y < open.height(); ++y)
    for (int x = 0; x < open.width(); ++x) dark += qGray(open.pixel(x, y)) < 80;
  EXPECT_GT(dark, 40);
  const QImage empty = shown(QString(), green);
  EXPECT_NE(empty, open);
}

// A figure label draws exactly what a plain QLabel of the same make draws,
// step by step through texts, colours and states: a text that comes back is
// copied from its picture, a change of colour or state draws it anew.
TEST(Window, FigureLabelDrawsWhatQLabelDraws) {
  QWidget top;
  QLabel* figure = window::make_label(&top, "figure", QRect(0, 0, 49, 16), {}, true);
  ASSERT_NE(dynamic_cast<window::FigureLabel*>(figure), nullptr);
  QLabel plain(&top);
  plain.setGeometry(figure->geometry());
  plain.setFrameStyle(figure->frameStyle());
  plain.setAlignment(figure->alignment());
  plain.setFont(figure->font());
  struct Step {
    const char* text;
    QColor ground;  // invalid: no ground of its own
    bool enabled;
  };
  const QColor amber(255, 215, 110);
  const Step steps[] = {
      {"78.50", Qt::white, true},    {"78.51", Qt::white, true}, {"78.50", Qt::white, true},
      {"78.50", amber, true},        {"78.51", Qt::white, true}, {"78.51", Qt::white, false},
      {"78.51", Qt::white, true},    {"&x 1", Qt::white, true},  {"", Qt::white, true},
      {"<b>7</b>", Qt::white, true}, {"-12,3", QColor(), true},  {"66.25", QColor(), false},
      {"Шкала 20–100", amber, true}};
  for (const Step& step : steps) {
    for (QLabel* l : {figure, &plain}) {
      l->setAutoFillBackground(step.ground.isValid());
      // As the window does it: a palette is set only when a colour changes.
      const QColor ground = step.ground.isValid() ? step.ground : QColor(Qt::gray);
      QPalette p = l->palette();
      if (p.color(QPalette::Window) != ground) {
        p.setColor(QPalette::Window, ground);
        l->setPalette(p);
      }
      l->setText(QString::fromUtf8(step.text));
      l->setEnabled(step.enabled);
    }
    EXPECT_EQ(figure->grab().toImage(), plain.grab().toImage())
        << step.text << " " << step.ground.name().toStdString() << " " << step.enabled;
  }
}

// A figure drawn from its characters' glyphs comes out pixel for pixel as
// the painter draws the text centred in its rectangle, in fonts of several
// sizes and weights, on odd and even places; a text it cannot draw so (or
// on a scaled screen) is left to the painter, with nothing drawn.
TEST(Window, FigureTextDrawsWhatThePainterDraws) {
  const char* const texts[] = {"78.50", "78.51", "-12,3", "0",     "100",        "+5",
                               "1.1.1", "99.99", "-0.05", "44,44", "1234567890", ",.-+",
                               "-",     "5-+",   "-+",    "5,.",   "+5",         "."};
  const char* const others[] = {"12 3", "Шкала 20–100", "7°", "&1", "1\n2", "123456789012345678"};
  const QRect places[] = {{0, 0, 49, 16}, {3, 2, 50, 17}, {1, 1, 72, 21}};
  QFont base = QApplication::font();
  for (const qreal points : {7.0, 8.25, 9.75})
    for (const bool bold : {false, true})
      for (const qreal ratio : {1.0, 2.0}) {
        QFont f = base;
        f.setPointSizeF(points);
        f.setBold(bold);
        const auto draw = [&](const QRect& r, const QString& t, bool glyphs, bool* drawn) {
          QImage image(QSize(80, 26) * ratio, QImage::Format_ARGB32_Premultiplied);
          image.setDevicePixelRatio(ratio);
          image.fill(Qt::white);
          QPainter p(&image);
          p.setFont(f);
          p.setPen(QColor(20, 30, 200));
          if (glyphs)
            *drawn = window::draw_figure_text(p, r, t);
          else
            p.drawText(r, Qt::AlignCenter, t);
          return image;
        };
        const std::string where =
            std::to_string(points) + (bold ? " bold" : "") + " at " + std::to_string(ratio);
        int by_glyphs = 0;
        for (const QRect& r : places) {
          for (const char* text : texts) {
            const QString t = QString::fromUtf8(text);
            bool drawn = false;
            const QImage glyphs = draw(r, t, true, &drawn);
            if (!drawn) continue;
            ++by_glyphs;
            EXPECT_EQ(glyphs, draw(r, t, false, nullptr)) << text << " in " << where;
          }
          for (const char* text : others) {
            bool drawn = true;
            EXPECT_EQ(draw(r, QString::fromUtf8(text), true, &drawn), draw(r, {}, false, nullptr));
            EXPECT_FALSE(drawn) << text << " in " << where;
          }
        }
        // The short figures fit every place: they are drawn from glyphs, but
        // on a scaled painter by the painter.
        if (ratio == 1)
          EXPECT_GE(by_glyphs, 24) << where;
        else
          EXPECT_EQ(by_glyphs, 0) << where;
      }
}

// The status line's label tells the height a wrapped QLabel would need, at
// once for a text on one line and laid out for one that wraps, and draws
// what the QLabel draws, pixel for pixel, through a clock that moves on,
// texts that wrap, a text of other letters and a greyed state.
TEST(Window, LineLabelMeasuresAndDrawsWhatAWrappedQLabelDoes) {
  QWidget top;
  QFont f = top.font();
  f.setPointSizeF(7.0);
  top.setFont(f);
  window::LineLabel line(&top);
  QLabel plain(&top);
  plain.setWordWrap(true);
  const char* const texts[] = {
      "Остановлена",
      "Работает, прогон 0:00:00, показание 1 с назад",
      "Работает, прогон 0:00:02, показание 0 с назад",
      "Работает, прогон 11:59:58, показание 1 с назад",
      "Работает, прогон 111:11:11, показание 11111 с назад",
      "Остановлена: Перегрев, прогон 1:02:03, показание 9 с назад (устарело)",
      "Остановлена: Датчик 2 не отвечает.\nПроверьте этот датчик и его провод",
      "1 2",
      ""};
  for (const int width : {60, 140, 200, 260, 600}) {
    for (const char* text : texts) {
      const QString t = QString::fromUtf8(text);
      line.setText(t);
      plain.setText(t);
      EXPECT_EQ(line.height_for(width), plain.heightForWidth(width)) << text << " at " << width;
      // And draws what it draws: a text on one line from its kept pieces.
      const int height = line.height_for(width);
      line.set_line_height(height);
      for (const bool enabled : {true, false}) {
        line.setEnabled(enabled);
        plain.setEnabled(enabled);
        line.setGeometry(0, 0, width, height + 6);
        plain.setGeometry(0, 0, width, height + 6);
        EXPECT_EQ(line.grab().toImage(), plain.grab().toImage()) << text << " at " << width;
      }
    }
  }
}

// The status bar is as high as the status line's text needs, whatever the
// texts before it and the order the window was shown in.
TEST(Window, TheStatusBarIsAsHighAsItsLineNeeds) {
  Session w;
  QApplication::processEvents();
  w.click("Start_sys_button");
  QApplication::processEvents();
  w.click("Stop_sys_button");
  QApplication::processEvents();
  auto* line = w.get<QLabel>("status_line");
  QLabel plain;
  plain.setWordWrap(true);
  plain.setFont(line->font());
  plain.setText(line->text());
  EXPECT_EQ(line->height(), plain.heightForWidth(line->width())) << line->text().toStdString();
  const QMargins m = w.win->statusBar()->contentsMargins();
  EXPECT_EQ(w.win->statusBar()->height(), line->height() + m.top() + m.bottom() + 4);
}

// What a new status line leaves on the window (the backing store the
// repaints go to) is what a QLabel with the same text leaves there, with the
// window's ground beneath it or its own, while a clock that moves on
// repaints a small part of the line.
TEST(Window, LineLabelRepaintsWhatChangedAndLeavesWhatAQLabelDoes) {
  for (const bool own_ground : {false, true}) {
    QWidget top;
    QFont f = top.font();
    f.setPointSizeF(7.0);
    top.setFont(f);
    // Wide enough for the longest line also in the stand-in font of a
    // machine without fonts (nine pixels a letter).
    top.resize(640, 48);
    window::LineLabel line(&top);
    line.setGeometry(0, 0, 640, 24);
    if (own_ground) line.paint_own_ground();
    QLabel plain(&top);
    plain.setWordWrap(true);
    plain.setGeometry(0, 24, 640, 24);
    top.show();
    QRegion painted;
    struct Recorder : QObject {
      QRegion* painted;
      explicit Recorder(QRegion* r) : painted(r) {}
      bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) *painted += static_cast<QPaintEvent*>(e)->region();
        return false;
      }
    } recorder(&painted);
    line.installEventFilter(&recorder);
    const auto shown = [&](const QWidget& w) {
      auto* store = dynamic_cast<QImage*>(top.backingStore()->paintDevice());
      return store ? store->copy(w.geometry()) : QImage();
    };
    struct Step {
      const char* name;
      const char* text;
      bool small;  // repaints under a third of the line
    };
    const Step steps[] = {
        {"first", "Работает, прогон 0:00:01, показание 0 с назад", false},
        {"the clock and the age move on", "Работает, прогон 0:00:02, показание 1 с назад", true},
        {"the age gains a digit", "Работает, прогон 0:00:02, показание 10 с назад", true},
        {"the clock gains a digit", "Работает, прогон 10:00:00, показание 1 с назад", false},
        {"a shorter text", "Остановлена", false},
        {"a text of two lines", "Остановлена: Датчик 2 не отвечает.\nПроверьте провод", false},
        {"one line again", "Остановлена, прогон 1:02:03, показание 9 с назад (устарело)", false},
        {"stale", "Остановлена, прогон 1:02:03, показание 11 с назад (устарело)", true},
    };
    QApplication::processEvents();
    for (const Step& step : steps) {
      painted = QRegion();
      const QString t = QString::fromUtf8(step.text);
      line.set_line(t);
      plain.setText(t);
      QApplication::processEvents();
      EXPECT_EQ(line.text(), t) << step.name;
      const QImage after_partial = shown(line);
      ASSERT_FALSE(after_partial.isNull());
      EXPECT_EQ(after_partial, shown(plain)) << step.name << (own_ground ? ", own ground" : "");
      int painted_width = 0;
      for (const QRect& r : painted) painted_width += r.width();
      if (step.small) {
        EXPECT_LT(painted_width, line.width() / 3) << step.name;
      }
    }
  }
}

// The temperatures and the pin boxes are drawn by their frames: after each
// change what the window holds (the backing store the repaints go to) is what
// a full drawing of the panel shows, the parts keep their names and texts,
// and a tick's change of them all paints each frame once and none of the
// parts on their own. A text QLabel must draw shows itself and goes back to
// the frame after it.
TEST(Window, ThePanelRepaintsItsFiguresAndPinsWhereTheyChanged) {
  Session w;
  auto& s = w.rig.s();
  QApplication::processEvents();
  QWidget* panel = w.get<QWidget>("F_4");
  std::map<QString, int> paints;
  struct Counter : QObject {
    std::map<QString, int>* paints;
    explicit Counter(std::map<QString, int>* p) : paints(p) {}
    bool eventFilter(QObject* o, QEvent* e) override {
      if (e->type() == QEvent::Paint) ++(*paints)[o->objectName()];
      return false;
    }
  } counter(&paints);
  qApp->installEventFilter(&counter);
  const auto shown = [&] {
    auto* store = dynamic_cast<QImage*>(w.win->backingStore()->paintDevice());
    const QRect at(panel->mapTo(w.win.get(), QPoint(0, 0)), panel->size());
    return store ? store->copy(at).convertToFormat(QImage::Format_RGB32) : QImage();
  };
  struct Step {
    const char* name;
    std::function<void(ControlState&)> change;
  };
  const Step steps[] = {
      {"a tick",
       [](ControlState& s) {
         for (int i = 1; i <= 4; ++i) s.T(i).text = std::to_string(70 + i) + ".25";
         s.pin(0) = "1";
         s.pin(6) = "1";
         s.Shape1 = Rgb{0, 255, 0};
       }},
      {"the light goes out", [](ControlState& s) { s.Shape1 = kSystemMenuColour; }},
      {"a pin falls", [](ControlState& s) { s.pin(6) = "0"; }},
      {"a row turns red",
       [](ControlState& s) {
         s.T(4).back = Rgb{255, 200, 200};
       }},
      {"a row is greyed", [](ControlState& s) { s.T(2).enabled = false; }},
      {"a figure QLabel draws", [](ControlState& s) { s.T(3).text = "<b>7</b>"; }},
      {"a figure again", [](ControlState& s) { s.T(3).text = "66.50"; }},
  };
  for (const Step& step : steps) {
    paints.clear();
    step.change(s);
    w.win->refresh();
    QApplication::processEvents();
    const QImage after = shown();
    ASSERT_FALSE(after.isNull());
    EXPECT_EQ(after, panel->grab().toImage().convertToFormat(QImage::Format_RGB32)) << step.name;
    for (int i = 1; i <= 4; ++i)
      EXPECT_EQ(w.get<QLabel>(window::indexed_name("T", i).toLatin1())->text().toStdString(),
                s.T(i).text)
          << step.name;
    EXPECT_EQ(w.get<window::PinBox>("pin_6")->text().toStdString(), s.pin(6)) << step.name;
  }
  qApp->removeEventFilter(&counter);
  paints.clear();
  qApp->installEventFilter(&counter);
  steps[0].change(s);
  for (int i = 1; i <= 4; ++i) s.T(i).text = std::to_string(80 + i) + ".50";
  s.pin(0) = "0";
  s.Shape1 = Rgb{255, 0, 0};
  w.win->refresh();
  QApplication::processEvents();
  qApp->removeEventFilter(&counter);
  EXPECT_EQ(paints["F_4"], 1);
  EXPECT_EQ(paints["LPT_status"], 1);
  for (const char* part : {"T_1", "T_4", "pin_0", "pin_6"}) EXPECT_EQ(paints[part], 0) << part;
}

TEST(Window, ErrorOfAHandlerGoesToNews) {
  Session w;
  w.win->act([] { throw ControlError("Текст \"abc\" не является числом"); });
  EXPECT_EQ(w.rig.s().News, "Текст \"abc\" не является числом");
  EXPECT_EQ(w.get<window::NewsBox>("News")->toPlainText(),
            QStringLiteral("Текст \"abc\" не является числом"));
}

TEST(Window, LoadReportIsTheTooltipOfNewsUntilNewsChanges) {
  Session w;
  auto& s = w.rig.s();
  s.load_report = "Файл настроек загружен.";
  s.load_report_news = s.News;
  w.win->refresh();
  EXPECT_EQ(w.get<window::NewsBox>("News")->toolTip(), QStringLiteral("Файл настроек загружен."));
  s.News = "другое";
  w.win->refresh();
  EXPECT_TRUE(w.get<window::NewsBox>("News")->toolTip().isEmpty());
}

// The tank sensor menu applies and reloads; a write that fails stays in the
// News box behind the reload's text, the load report still its tooltip.
TEST(Window, ASettingsWriteThatFailsInARoleMenuStaysInNews) {
  Session w;
  {
    ScopedSettingsWriter failing([](const std::string&, const std::string&) { return false; });
    w.trigger("kub_2");
  }
  auto* news = w.get<window::NewsBox>("News");
  EXPECT_TRUE(news->toPlainText().contains(QStringLiteral("Не удалось записать файл настроек")))
      << news->toPlainText().toStdString();
  EXPECT_EQ(news->toolTip(), QString::fromStdString(w.rig.s().load_report).replace("\r\n", "\n"));
  EXPECT_FALSE(news->toolTip().isEmpty());
}

TEST(Window, CaptionCreepsWithTheActivityIndicator) {
  Session w;
  w.rig.clock.advance(400);
  w.win->refresh();
  EXPECT_EQ(w.win->windowTitle(), QString::fromStdString(w.rig.s().caption));
  EXPECT_TRUE(w.win->windowTitle().startsWith(QString(11, ' ')));
  // A caption grown over a very long run is cut in the title bar only.
  const std::string long_caption = std::string(5000, ' ') + "СТОП";
  EXPECT_EQ(MainWindow::shown_caption(long_caption), QString(1100, ' ') + QStringLiteral("СТОП"));
}

// Ten hours of ticks without a valve switch: the caption creeps as far as a
// title bar shows and no further.
TEST(Window, CaptionStaysBoundedOverALongRunWithoutAValveSwitch) {
  Session w;
  auto& s = w.rig.s();
  for (int tick = 0; tick < 18000; ++tick) Timer2_tick(w.rig.c());
  EXPECT_EQ(s.caption, std::string(kMaxCaptionLead, ' ') + "СТОП");
  w.win->refresh();
  EXPECT_EQ(w.win->windowTitle(), QString(kMaxCaptionLead, ' ') + QStringLiteral("СТОП"));
  // The next switch puts it back at the left edge.
  w.win->act([&w] { Auto_click(w.rig.c()); });
  EXPECT_EQ(s.caption, "СТОП");
}

// A start with a readable settings file leaves the log-path panel visible at
// the corner, under the temperature panel: the parameters panel must open
// alone, every label of it in front.
TEST(Window, TheParametersPanelOpensWholeAfterAStartWithASettingsFile) {
  Session w;
  // The program's own start: the frames as created, a settings file to read.
  w.rig.s().F(1).visible = true;
  testing::write_settings(w.rig.c().settings_path, {});
  w.win->act([&w] { load_settings(w.rig.c()); });
  ASSERT_TRUE(w.rig.s().F(1).visible);
  w.trigger("settings");
  EXPECT_FALSE(w.frame_shown("F_1"));
  QWidget* panel = w.get<QWidget>("F_5");
  QWidget* central = w.win->centralWidget();
  int seen = 0;
  for (QLabel* label : panel->findChildren<QLabel*>()) {
    if (!label->isVisible()) continue;
    const QPoint centre = label->mapTo(central, label->rect().center());
    QWidget* top = central->childAt(centre);
    EXPECT_TRUE(top == label || panel->isAncestorOf(top)) << label->objectName().toStdString();
    ++seen;
  }
  EXPECT_GT(seen, 7);
}

// From the first tick that cannot read the log, the rows in use keep their
// readings and show grey: they are old.
TEST(Window, RowsTurnGreyWhenTheLogCannotBeRead) {
  Session w;
  auto& s = w.rig.s();
  const std::string log = (w.rig.dir.path() / "keeper.log").string();
  testing::write_file(log, "12:00:01     78.50     66.25     25.00     30.10     21.00\r\n");
  s.LogPath(1) = log;
  w.win->act([&w] { OK_click(w.rig.c()); });
  w.click("Start_sys_button");
  w.rig.clock.advance(s.Timer1.interval());
  w.win->refresh();
  EXPECT_EQ(w.get<QLabel>("T_1")->text(), QStringLiteral("78.50"));
  EXPECT_NE(w.get<QLabel>("T_1")->palette().color(QPalette::Window), QColor(215, 215, 215));

  std::filesystem::remove(log);
  w.rig.clock.advance(s.Timer1.interval());
  w.win->refresh();
  for (const char* row : {"T_1", "T_2"}) {
    EXPECT_EQ(w.get<QLabel>(row)->palette().color(QPalette::Window), QColor(215, 215, 215)) << row;
  }
  EXPECT_EQ(w.get<QLabel>("T_1")->text(), QStringLiteral("78.50"));
}

// Renders the running window to the PNG named by FLUVERT_SCREENSHOT, or to a
// file of the test's own folder when that is not set.
TEST(Window, Screenshot) {
  const char* out = std::getenv("FLUVERT_SCREENSHOT");
  // Named from where the test was started, before the session moves away.
  const std::string named = out ? std::filesystem::absolute(out).string() : std::string();
  Session w(',');
  const std::string png = out ? named : (w.rig.dir.path() / "window.png").string();
  const std::string log = (w.rig.dir.path() / "keeper.log").string();
  testing::write_file(log, "12:00:01     78.50     66.25     25.00     30.10     21.00\r\n");
  w.trigger("fi");
  w.get<QLineEdit>("LogPath_1")->setText(QString::fromStdString(log));
  emit w.get<QLineEdit>("LogPath_1")->textEdited(QString::fromStdString(log));
  w.click("OK");
  w.trigger("kub_3");
  w.trigger("kul_4");
  w.trigger("ss_1");
  w.trigger("puls_2");
  // The take-off mode's menu item: liquid (the default), par or SHIM.
  if (const char* mode = std::getenv("FLUVERT_SCREENSHOT_MODE")) w.trigger(mode);
  auto& s = w.rig.s();
  w.click("Start_sys_button");
  w.rig.clock.advance(s.Timer1.interval());
  w.win->refresh();
  ASSERT_TRUE(w.win->grab().save(QString::fromStdString(png), "PNG"));
  EXPECT_GT(std::filesystem::file_size(png), 1000u);
}

}  // namespace
}  // namespace fluvert
