// --web with a page module that cannot be had: the program is told what
// failed and what to install, and no page is served.
#include "frontends/web/loaded_page.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "settings/journal.h"
#include "tests/support/fakes.h"

namespace fluvert {
namespace {

struct Case {
  const char* name;
  const char* content;  // of the candidate; nullptr: no file there
  const char* said;     // what the error has to say
};

class LoadedPageFails : public ::testing::TestWithParam<Case> {};

TEST_P(LoadedPageFails, SaysWhatFailedAndWhatToInstall) {
  const Case& k = GetParam();
  int argc = 1;
  char name[] = "loaded_page_test";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  const auto dir = std::filesystem::path(::testing::TempDir()) / k.name;
  std::filesystem::create_directories(dir);
  const auto module = dir / "fluvert-web.so";
  std::filesystem::remove(module);
  if (k.content) std::ofstream(module) << k.content;
  testing::Rig rig;
  Journal journal(rig.c());
  const std::size_t observers = rig.c().observers.size();
  web::PageOptions options;
  options.address = "127.0.0.1:0";
  try {
    web::serve_loaded_page({QString::fromStdString(module.string())}, rig.c(), options, journal);
    FAIL() << "a page was served";
  } catch (const std::runtime_error& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find("--web: the web page cannot be loaded"), std::string::npos) << what;
    EXPECT_NE(what.find(k.said), std::string::npos) << what;
  }
  EXPECT_EQ(rig.c().observers.size(), observers);
}

INSTANTIATE_TEST_SUITE_P(
    Module, LoadedPageFails,
    ::testing::Values(Case{"Missing", nullptr, "install the package fluvert again"},
                      Case{"NotALibrary", "not a library",
                           "install the Debian packages libqt6network6 and libqt6websockets6"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fluvert
