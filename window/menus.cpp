// The menu bar: File (the path panels), Tunes (take-off mode, sensor roles,
// control target, pin roles, options), Work (valve commands) and Version.
#include <QMenuBar>

#include "control/mode.h"
#include "control/pin_roles.h"
#include "control/sensor_roles.h"
#include "phases/phases.h"
#include "port/valve_commands.h"
#include "settings/parameters_panel.h"
#include "window/build_helpers.h"
#include "window/chart_window.h"
#include "window/main_window.h"
#include "window/path_commands.h"

namespace fluvert::window {

namespace {

QMenu* submenu(QMenu* parent, const char* name, const char* caption) {
  QMenu* m = parent->addMenu(QString::fromUtf8(caption));
  m->setObjectName(name);
  m->menuAction()->setObjectName(QString::fromLatin1(name) + "_menu_item");
  return m;
}

QAction* item(QMenu* menu, const QString& name, const QString& caption) {
  QAction* a = menu->addAction(caption);
  a->setObjectName(name);
  return a;
}

const char* const kSensorCaptions[] = {"первый датчик", "второй датчик", "третий датчик",
                                       "четвертый датчик", "пятый датчик"};

}  // namespace

void MainWindow::build_menus() {
  auto& s = c_.s;
  QMenuBar* bar = menuBar();

  QMenu* file = bar->addMenu(QStringLiteral("File"));
  file->setObjectName("file");
  binder_.enabled(file->menuAction(), &s.file_enabled);
  binder_.action(item(file, "fi", QStringLiteral("Задать путь и имя лог-файла")),
                 [this] { fi_click(c_); });
  binder_.action(item(file, "tk", QStringLiteral("Задать путь и имя ТемпКипера")),
                 [this] { tk_click(c_); });
  chart_ = install_chart_menu_item(file, this, c_);

  QMenu* tune = bar->addMenu(QStringLiteral("Tunes"));
  tune->setObjectName("Tune");
  binder_.enabled(tune->menuAction(), &s.Tune_enabled);

  QMenu* otbor = submenu(tune, "otbor", "Тип отбора");
  binder_.action(
      item(otbor, "liquid", QStringLiteral("Жидклсть")), [this] { liquid_click(c_); }, &s.liquid);
  binder_.action(
      item(otbor, "par", QStringLiteral("Пар")), [this] { par_click(c_); }, &s.par);
  binder_.action(
      item(otbor, "SHIM", QStringLiteral("Широтно-импульсное управление")),
      [this] { SHIM_click(c_); }, &s.SHIM);

  QMenu* rasp = submenu(tune, "rasp", "Расположение датчиков");
  struct Role {
    const char* menu;
    const char* caption;
    const char* group;
    Marks<5>* marks;
    void (*click)(Core&, int);
  };
  const Role roles[] = {{"def", "В дефлегматоре", "da", &s.da, da_click},
                        {"nas", "В насадке", "na", &s.na, na_click},
                        {"bak", "В баке", "kub", &s.kub, kub_click},
                        {"kuler", "Спирт на выходе (холодильник)", "kul", &s.kul, kul_click}};
  for (const Role& r : roles) {
    QMenu* m = submenu(rasp, r.menu, r.caption);
    for (int i = 1; i <= 5; ++i)
      binder_.action(
          item(m, indexed_name(r.group, i), QString::fromUtf8(kSensorCaptions[i - 1])),
          [this, click = r.click, i] { click(c_, i); }, &(*r.marks)(i));
  }

  QMenu* target = submenu(tune, "TuneStart", "Управлять :");
  const char* targets[] = {"по дефлегматору", "по насадке", "по двум одновременно"};
  for (int i = 1; i <= 3; ++i)
    binder_.action(
        item(target, indexed_name("opstop", i), QString::fromUtf8(targets[i - 1])),
        [this, i] { opstop_click(c_, i); }, &s.opstop(i));

  QMenu* lpt = submenu(tune, "TuneLPT", "Состояния LPT");
  struct PinRole {
    const char* menu;
    const char* caption;
    const char* group;
    Marks<8>* marks;
    void (*click)(Core&, int);
  };
  const PinRole pin_roles[] = {
      {"sta", "Для старта клапана подать напряжения на :", "ps", &s.ps, ps_click},
      {"sto", "Для стопа клапана подать напряжения на :", "pf", &s.pf, pf_click},
      {"Stop_sys", "Для стопа системы подать напряжение на:", "ss", &s.ss, ss_click},
      {"lift_up_menu", "Для лифта вверх напряжение на:", "lu", &s.lu, lu_click},
      {"lift_down_menu", "Для лифта вниз напяжение на:", "ld", &s.ld, ld_click},
      {"zmej", "Для охлаждения змеевика напряжение на:", "zm", &s.zm, zm_click},
      {"Pulse", "Постоянный/Пульсирующий сигнал при работе подавать на:", "puls", &s.puls,
       puls_click},
  };
  for (const PinRole& r : pin_roles) {
    QMenu* m = submenu(lpt, r.menu, r.caption);
    for (int i = 1; i <= 8; ++i)
      binder_.action(
          item(m, indexed_name(r.group, i), QStringLiteral("Ножку № ") + QString::number(i + 1)),
          [this, click = r.click, i] { click(c_, i); }, &(*r.marks)(i));
  }

  binder_.action(item(tune, "settings", QStringLiteral("Дополнительные опции")),
                 [this] { settings_click(c_); });
  binder_.action(
      item(tune, "phases", QStringLiteral("Разгон и работа на себя")), [this] { phases_click(c_); },
      &c_.phases.settings.enabled);

  QMenu* work = bar->addMenu(QStringLiteral("Work"));
  work->setObjectName("Work");
  binder_.enabled(work->menuAction(), &s.Work_enabled);
  binder_.action(
      item(work, "Start", QStringLiteral("Открыть клапан")), [this] { Start_click(c_); }, &s.Start);
  binder_.action(
      item(work, "stp", QStringLiteral("Закрыть клапан")), [this] { stp_click(c_); }, &s.stp);
  binder_.action(
      item(work, "Auto", QStringLiteral("Автоматически")), [this] { Auto_click(c_); }, &s.Auto);
  binder_.action(item(work, "remember", QStringLiteral("Запомнить температуру")),
                 [this] { remember_click(c_); });

  QMenu* ver = bar->addMenu(QStringLiteral("Version"));
  ver->setObjectName("ver");
  // The item only shows the version; it has no action.
  binder_.action(item(ver, "verr", QStringLiteral("Версия от 08.07.2010 в редакции Тивела")), {});
}

}  // namespace fluvert::window
