#include <gtest/gtest.h>

#include <string>

#include "control/pin_roles.h"
#include "control/sensor_roles.h"
#include "settings/load.h"
#include "settings/settings_io.h"
#include "tests/support/settings_fixture.h"

namespace fluvert {
namespace {

using testing::Rig;

// The menus that apply and then reload: when the write fails, the reload
// reads the old file and undoes the click, and the operator reads why in
// News behind the reload's own text, with the load report kept beside it.
TEST(ReloadAfterAFailedWrite, KeepsTheWarningInNews) {
  const struct {
    const char* name;
    void (*click)(Core&, int);
    bool (*checked)(const ControlState&);
  } rows[] = {
      {"kub", kub_click, [](const ControlState& s) { return s.kub(2); }},
      {"kul", kul_click, [](const ControlState& s) { return s.kul(2); }},
      {"ps", ps_click, [](const ControlState& s) { return s.ps(2); }},
      {"puls", puls_click, [](const ControlState& s) { return s.puls(2); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Rig rig;
    testing::write_settings(rig.c().settings_path, {});
    load_settings(rig.c());
    const std::string auto_news = rig.s().News;
    {
      ScopedSettingsWriter failing([](const std::string&, const std::string&) { return false; });
      row.click(rig.c(), 2);
    }
    EXPECT_FALSE(row.checked(rig.s()));  // the reload read the old file
    EXPECT_EQ(rig.s().News, auto_news + "\r\nНе удалось записать файл настроек " +
                                rig.c().settings_path +
                                "\r\nИзменение отменено: настройки прочитаны из файла.");
    EXPECT_EQ(rig.s().load_report_news, rig.s().News);
    EXPECT_TRUE(rig.s().Auto);

    // A write that succeeds shows the reload's text alone.
    row.click(rig.c(), 2);
    EXPECT_TRUE(row.checked(rig.s()));
    EXPECT_EQ(rig.s().News, auto_news);
  }
}

}  // namespace
}  // namespace fluvert
