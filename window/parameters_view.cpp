// The parameters panel F(5) and the service panel Frame2. The service panel
// lies outside every window size, so it is never seen; its boxes hold the
// run-time counters all the same.
#include <QCheckBox>

#include "settings/parameters_panel.h"
#include "window/build_helpers.h"
#include "window/main_window.h"
#include "window/widgets.h"

namespace fluvert::window {

namespace {

constexpr int kLabelLeft = 120;
constexpr int kLabelWidth = 3840;
constexpr int kBoxLeft = 4035;
constexpr int kBoxWidth = 1380;
constexpr int kBoxHeight = 285;
constexpr int kOneLine = 285;
constexpr int kTwoLines = 450;

QLabel* wrapped_label(QWidget* parent, const QString& name, QRect r, const char* text) {
  QLabel* l = make_label(parent, name, r, QString::fromUtf8(text));
  l->setWordWrap(true);
  l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  return l;
}

}  // namespace

void MainWindow::build_parameters_panel(QWidget* central) {
  auto& s = c_.s;
  auto* f = new CaptionFrame(QStringLiteral("Параметры"), false, central);
  f->setObjectName("F_5");
  f->setGeometry(twips_rect(0, 4560, 5535, 5115));
  frames_[5] = f;

  int top = 270;
  // A row of a label and the text box of its field.
  auto text_row = [&](const char* name, std::string* field, const char* label, int height) {
    wrapped_label(f, QString::fromLatin1(name) + "_label",
                  twips_rect(kLabelLeft, top, kLabelWidth, height), label);
    const int box_top = top + (height - kBoxHeight) / 2;
    binder_.edit(make_edit(f, name, twips_rect(kBoxLeft, box_top, kBoxWidth, kBoxHeight)), field);
    top += height;
  };
  auto check = [&](const char* name, CheckBox* field, const char* caption, QRect r) {
    auto* box = new QCheckBox(QString::fromUtf8(caption), f);
    box->setObjectName(name);
    box->setGeometry(r);
    binder_.check(box, field);
  };

  text_row("peregrev_def", &s.peregrev_def,
           "Колличество циклов ожидания отключения при перегреве дефлегматора или насадки",
           kTwoLines);
  text_row("voda_vkl_def", &s.voda_vkl_def, "Длина импульса охлаждения, млс", kOneLine);
  text_row("step_up", &s.step_up, "шаг времени на увеличение, млс или 0,001%", kOneLine);
  text_row("step_d", &s.step_d, "Шаг времени на уменьшение, млс или 0,001%", kOneLine);

  wrapped_label(f, "hot_label", twips_rect(kLabelLeft, top, kLabelWidth, kTwoLines),
                "Температура отколючения системы при перегреве любого датчика");
  binder_.text(make_value_label(f, "hot1", twips_rect(kBoxLeft, top + 90, 735, 255)), &s.hot1);
  binder_.bar(make_bar(f, "hot", twips_rect(kBoxLeft + 870, top + 90, 255, 255)), &s.hot,
              kTenthsTroughSteps);
  top += kTwoLines;

  check("Ch_log", &s.Ch_log, "При сбое ТемпКипера  0-ничего 1-рестарт ТК, затем стоп сист.",
        twips_rect(kLabelLeft, top, 5295, kOneLine));
  top += kOneLine;
  text_row("time_error_def", &s.time_error_def,
           "Количество циклов чтения лога темп-кипера с одинаковым временем, допустимое",
           kTwoLines);

  check("Ch_pulse", &s.Ch_pulse, "Использовать пульсирующий сигнал ",
        twips_rect(kLabelLeft, top, kLabelWidth, kOneLine));
  binder_.edit(make_edit(f, "pulse_time", twips_rect(kBoxLeft, top, 900, kBoxHeight)),
               &s.pulse_time);
  make_label(f, "pulse_time_label", twips_rect(kBoxLeft + 960, top, 420, kBoxHeight),
             QStringLiteral("млс "));
  top += kOneLine;

  text_row("lift_up_def", &s.lift_up_def, "Движение лифта вверх, см", kOneLine);
  text_row("lift_down_def", &s.lift_down_def, "Движение лифта вниз, см", kOneLine);
  text_row("lift_speed", &s.lift_speed, "Время для похода лифтом 1 см, млс", kOneLine);

  check("wait_ch", &s.wait_ch, "", twips_rect(kLabelLeft, top + 45, 240, 195));
  wrapped_label(f, "wait_def_label", twips_rect(kLabelLeft + 300, top, kLabelWidth - 300, kOneLine),
                "К-во циклов перед движ. лифта / изменением ШИМ");
  binder_.edit(make_edit(f, "wait_def", twips_rect(kBoxLeft, top, kBoxWidth, kBoxHeight)),
               &s.wait_def);
  top += kOneLine;
  text_row("net_vodi_def", &s.net_vodi_def,
           "Колличество циклов ожидания отключения при перегреве холодильника (отключили воду)",
           kTwoLines);

  auto* ok = new WrapButton(QStringLiteral("Применить"), f);
  ok->setObjectName("OK_set");
  ok->setGeometry(twips_rect(600, top + 45, 1800, 330));
  binder_.button(ok, [this] { OK_set_click(c_); });
  auto* def = new WrapButton(QStringLiteral("По умолчанию"), f);
  def->setObjectName("Def_button");
  def->setGeometry(twips_rect(3135, top + 45, 1800, 330));
  binder_.button(def, [this] { Def_button_click(c_); });
}

void MainWindow::build_service_panel(QWidget* central) {
  auto& s = c_.s;
  auto* f = new CaptionFrame(QStringLiteral("Служебные данные"), false, central);
  f->setObjectName("Frame2");
  f->setGeometry(twips_rect(5730, 3690, 5475, 6015));
  frame2_ = f;
  struct Row {
    const char* name;
    std::string* field;
    const char* label;
  };
  const Row rows[] = {
      {"time3", &s.time3, "Время стартовой задержки охлаждения в паровом отборе, млс "},
      {"time3_def", &s.time3_def, "Время стартовой задержки охлаждения в паровом отборе, млс "},
      {"peregrev", &s.peregrev, "Время ожидания отключения при перегреве, с "},
      {"voda_vkl", &s.voda_vkl, "Длина импульса охлаждения, млс"},
      {"stab_temp", &s.stab_temp, "Колличество циклов стабильной температуры"},
      {"Klapan_status", &s.Klapan_status, "состояние клапана "},
      {"time3_S", &s.time3_S, "time3_S"},
      {"time_log1", &s.time_log1, "Время с лога темп-кипера предпоследнее"},
      {"time_log2", &s.time_log2, "Время с лога темп-кипера, последнее"},
      {"time_error", &s.time_error,
       "Количество циклов чтения лога темп-кипера с одинаковым временем, текущее"},
      {"net_vodi", &s.net_vodi, "net_vodi"},
      {"wait", &s.wait, "Колличество циклов перед движением лифта"},
      {"otb", &s.otb, "отбор, 0,001%"},
  };
  int top = 240;
  for (const Row& r : rows) {
    wrapped_label(f, QString::fromLatin1(r.name) + "_label",
                  twips_rect(kLabelLeft, top, kLabelWidth, 420), r.label);
    binder_.edit(make_edit(f, r.name, twips_rect(kBoxLeft, top + 60, kBoxWidth, kBoxHeight)),
                 r.field);
    top += 435;
  }
}

}  // namespace fluvert::window
