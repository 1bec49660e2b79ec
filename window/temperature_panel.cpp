// The temperature panel F(4): the four temperature rows with their
// thresholds, the tick period, the activity indicator, the pin panel, News,
// the system buttons and the PWM controls.
#include <QCheckBox>

#include "control/manual.h"
#include "control/start_button.h"
#include "port/start_stop.h"
#include "window/build_helpers.h"
#include "window/main_window.h"
#include "window/news_box.h"
#include "window/widgets.h"

namespace fluvert::window {

namespace {

constexpr int kRowTop[] = {0, 480, 780, 1080};  // rows 1..3 by index
constexpr int kBarTop[] = {0, 480, 780, 1080, 1380, 1710};
constexpr int kThresholdTop[] = {0, 480, 780, 1080, 1380, 1680};

const char* const kThresholdTips[] = {
    "",
    "порог управления основным клапаном регулировки флегмового числа (отбора)",
    "порог управления основным клапаном регулировки флегмового числа (отбора)",
    "Температура отключения системы при окончании процесса",
    "температура отключения системы при перегреве змеевика",
    "температура открытия клапана охлаждения змеевика",
};

}  // namespace

void MainWindow::build_temperature_panel(QWidget* central) {
  auto& s = c_.s;
  auto* f = new CaptionFrame(QStringLiteral("Контроль температуры"), true, central);
  f->setObjectName("F_4");
  f->setGeometry(twips_rect(0, 0, 4095, 4515));
  frames_[4] = f;

  const char* heads[] = {"Датчик", nullptr, "Темпер", "Пороги"};
  const int head_left[] = {60, 0, 1140, 1920};
  for (int i : {0, 2, 3}) {
    QLabel* l = make_label(f, indexed_name("Label10", i), twips_rect(head_left[i], 240, 735, 240),
                           QString::fromUtf8(heads[i]));
    QFont bold = l->font();
    bold.setBold(true);
    l->setFont(bold);
    l->setAlignment(Qt::AlignCenter);
  }

  for (int i = 1; i <= 3; ++i)
    binder_.label(make_label(f, indexed_name("L", i), twips_rect(60, kRowTop[i], 1035, 240)),
                  &s.L(i), false);
  const int cooler_top[] = {1350, 0, 0, 0, 1710, 1530};  // L(0), L(4), L(5)
  for (int i : {0, 5, 4})
    binder_.label(make_label(f, indexed_name("L", i), twips_rect(90, cooler_top[i], 1035, 195)),
                  &s.L(i), false);

  // The temperatures change together on a tick: the panel draws them with
  // its one painter.
  for (int i = 1; i <= 4; ++i) {
    const int top = i <= 3 ? kRowTop[i] : 1530;
    auto* t = static_cast<FigureLabel*>(
        make_label(f, indexed_name("T", i), twips_rect(1140, top, 735, 240), {}, true));
    binder_.label(t, &s.T(i), true);
    f->draw_part(t, t);
  }
  for (int i = 1; i <= 5; ++i) {
    QLabel* l = make_label(f, indexed_name("T2", i), twips_rect(1920, kThresholdTop[i], 735, 240),
                           {}, true);
    l->setToolTip(QString::fromUtf8(kThresholdTips[i]));
    binder_.label(l, &s.T2(i), true);
  }
  for (int i = 1; i <= 5; ++i)
    binder_.bar(make_bar(f, indexed_name("V", i), twips_rect(2640, kBarTop[i], 255, 240)), &s.V(i),
                kTenthsTroughSteps);

  make_label(f, "Label11", twips_rect(60, 1980, 1200, 255), QStringLiteral("Периодичность"));
  binder_.text(make_value_label(f, "Inter", twips_rect(1320, 1980, 495, 255)), &s.Inter);
  binder_.bar(make_bar(f, "Interval", twips_rect(1860, 1980, 255, 255)), &s.Interval);
  make_label(f, "Label5", twips_rect(2160, 1980, 600, 255), QStringLiteral("сек"));

  shape1_ = new Indicator(f);
  shape1_->setObjectName("Shape1");
  shape1_->setGeometry(twips_rect(2700, 120, 150, 150));
  binder_.on_refresh([this] {
    const Rgb& c = c_.s.Shape1;
    shape1_->set_colour(c == kSystemMenuColour ? QColor() : QColor(c.r, c.g, c.b));
  });

  build_pin_panel(f);
  build_news(f);

  binder_.label(make_label(f, "Dopusk2", twips_rect(2940, 2940, 1065, 255)), &s.Dopusk2, false);
  binder_.label(make_label(f, "dopusk1", twips_rect(3000, 3180, 735, 285), {}, true), &s.dopusk1,
                true);
  binder_.bar(make_bar(f, "dopusk", twips_rect(3720, 3180, 255, 285)), &s.dopusk,
              kTenthsTroughSteps);

  auto* start = new WrapButton(QStringLiteral("Старт системы"), f);
  start->setObjectName("Start_sys_button");
  start->setGeometry(twips_rect(60, 3600, 1335, 255));
  binder_.button(start, [this] {
    // A relay board that has never answered may be the column's only actuator.
    if (const std::string q = unproven_outputs_question(c_); !q.empty() && !c_.op.confirm(q))
      return;
    Start_sys_button_click(c_);
  });
  auto* stop = new WrapButton(QStringLiteral("Стоп системы"), f);
  stop->setObjectName("Stop_sys_button");
  stop->setGeometry(twips_rect(1440, 3600, 1455, 255));
  binder_.button(stop, [this] { Stop_sys_button_click(c_); });

  auto* up = new WrapButton(QStringLiteral("Увеличить отбор"), f);
  up->setObjectName("otbor_up_button");
  up->setGeometry(twips_rect(60, 3930, 1335, 525));
  binder_.button(
      up, [this] { otbor_up_button_click(c_); }, &s.otbor_up_button_enabled);
  auto* down = new WrapButton(QStringLiteral("Уменьшить отбор"), f);
  down->setObjectName("otbor_down_button");
  down->setGeometry(twips_rect(1440, 3930, 1455, 525));
  binder_.button(
      down, [this] { otbor_down_button_click(c_); }, &s.otbor_down_button_enabled);

  QLabel* manual = make_label(f, "manual_otb_2", twips_rect(3000, 3660, 975, 495));
  manual->setWordWrap(true);
  binder_.label(manual, &s.manual_otb_2, false);
  auto* manual_on = new QCheckBox(f);
  manual_on->setObjectName("manual_otb_Ch");
  // The box of the style may be larger than the designed 195 twips.
  manual_on->setGeometry(QRect(twips_rect(3000, 4170, 195, 195).topLeft(), manual_on->sizeHint()));
  binder_.check(manual_on, &s.manual_otb_Ch, [this] { manual_otb_Ch_click(c_); });
  binder_.label(make_label(f, "manual_otb_1", twips_rect(3240, 4140, 495, 255), {}, true),
                &s.manual_otb_1, true);
  binder_.bar(make_bar(f, "manual_otb", twips_rect(3720, 4140, 255, 240)), &s.manual_otb);
}

void MainWindow::build_pin_panel(QWidget* panel) {
  auto* lpt = new CaptionFrame(QStringLiteral("LPT_status"), false, panel);
  lpt->setObjectName("LPT_status");
  lpt->setGeometry(twips_rect(3000, 120, 1035, 2715));
  for (int k = 0; k <= 7; ++k) {
    const int top = 240 + 300 * k;
    auto* pin = new PinBox(lpt);
    pin->setObjectName(indexed_name("pin", k));
    pin->setGeometry(twips_rect(120, top, 315, 285));
    binder_.box(pin, &c_.s.pin(k));
    // The pins that move together (the valve's, the run signal's) cost the
    // frame one paint.
    lpt->draw_part(pin, pin);
    make_label(lpt, indexed_name("L_pin", k), twips_rect(480, top, 500, 285),
               QStringLiteral("пин ") + QString::number(k + 2));
  }
}

void MainWindow::build_news(QWidget* panel) {
  auto* frame1 = new CaptionFrame(QStringLiteral("Новости"), true, panel);
  frame1->setObjectName("Frame1");
  frame1->setGeometry(twips_rect(60, 2280, 2835, 1275));
  news_ = new NewsBox(frame1);
  news_->setObjectName("News");
  news_->setGeometry(twips_rect(60, 240, 2715, 975));
  binder_.on_refresh([this] {
    const auto& s = c_.s;
    if (s.News != shown_news_) {
      shown_news_ = s.News;
      // Lines of a message are separated by CR LF; the box breaks at LF.
      QString t = qs(s.News);
      t.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace('\r', '\n');
      news_->set_text(t);
    }
    news_->set_colours(QColor(s.News_back.r, s.News_back.g, s.News_back.b), Qt::black);
    const QString tip =
        s.News == s.load_report_news && !s.load_report.empty()
            ? qs(s.load_report).replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
            : QString();
    if (news_->toolTip() != tip) news_->setToolTip(tip);
  });
}

}  // namespace fluvert::window
