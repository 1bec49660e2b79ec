// The window shows where the page is: Version → "Веб-страница" names the URL
// to type on a phone, with the whole token when one is needed, and only then
// is the token file made.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QTcpServer>
#include <clocale>
#include <filesystem>
#include <memory>

#include "frontends/web/token_file.h"
#include "frontends/web/web_page.h"
#include "settings/journal.h"
#include "tests/support/fakes.h"
#include "window/main_window.h"

namespace fluvert {
namespace {

// Port 0 lets the system pick a number. The socket closes when s goes out of scope, which frees
// that number for the server under test to listen on.
int free_port() {
  QTcpServer s;
  s.listen(QHostAddress::LocalHost, 0);
  return s.serverPort();
}

TEST(WebPageWindow, TheVersionMenuShowsTheAddressAndTheTokenWhenOneIsNeeded) {
  for (const bool require_token : {false, true}) {
    testing::Rig rig;
    Journal journal(rig.c());
    window::MainWindow win(rig.c());
    const int port = free_port();
    const std::string address = "127.0.0.1:" + std::to_string(port);
    // Counted after the window is built, so whatever the window registers is already in the
    // baseline and the checks below see the server alone.
    const std::size_t observers = rig.c().observers.size();
    auto server = web::start_web_page(rig.c(), address, require_token, win, journal);
    const auto token_file = web::token_file_beside(rig.c().settings_path);
    ASSERT_EQ(std::filesystem::exists(token_file), require_token);
    const std::string token = require_token ? testing::read_file(token_file.string()) : "";

    QAction* item = win.findChild<QAction*>("web_page");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->text(), QString::fromUtf8("Веб-страница"));
    item->trigger();
    // trigger() runs the action's slots before it returns, so the dialog has to be open without
    // blocking: a nested exec() would hold the test on the line above.
    auto* box = win.findChild<QMessageBox*>("web_page_dialog");
    ASSERT_TRUE(box);
    const std::string text = box->text().toStdString();
    const std::string url = "http://" + address + "/";
    if (require_token) {
      // 32 characters of token and one more in the file, which substr(0, 32) keeps out of the
      // expected URL.
      ASSERT_EQ(token.size(), 33u);
      EXPECT_NE(text.find(url + "?token=" + token.substr(0, 32)), std::string::npos) << text;
    } else {
      // The line break right after the slash shows that nothing is appended to the URL.
      EXPECT_NE(text.find(url + "\n"), std::string::npos) << text;
      EXPECT_EQ(text.find("?token="), std::string::npos) << text;
    }
    // An ASSERT, because back() below needs a non-empty list.
    ASSERT_EQ(rig.c().observers.size(), observers + 1);
    EXPECT_EQ(rig.c().observers.back(), server.get());
    box->close();
    // Destroyed by hand while the rig and the window still live, so the observer list can be
    // looked at afterwards.
    server.reset();
    EXPECT_EQ(rig.c().observers.size(), observers) << "a server that is gone is no observer";
  }
}

TEST(WebPageWindow, AnAddressItCannotServeIsAnErrorWithItsReason) {
  testing::Rig rig;
  Journal journal(rig.c());
  window::MainWindow win(rig.c());
  const std::size_t observers = rig.c().observers.size();
  // Keeps listening until the test ends, so the third case meets a port in use.
  QTcpServer taken;
  ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
  const struct {
    std::string address;
    const char* says;
  } cases[] = {{"127.0.0.1", "ADDRESS:PORT"},
               {"pc.local:8080", "not an IP address"},
               {"127.0.0.1:" + std::to_string(taken.serverPort()), "cannot listen"}};
  for (const auto& c : cases) {
    try {
      web::start_web_page(rig.c(), c.address, false, win, journal);
      // Not FAIL(), which would return and skip the remaining addresses.
      ADD_FAILURE() << c.address << " was taken";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(rig.c().observers.size(), observers) << "nothing left behind";
}

}  // namespace
}  // namespace fluvert
