// The [notify] section of fluvert.ini: what it takes, what it refuses and
// that a token never shows in what it says.
#include "frontends/notify/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "state/errors.h"
#include "tests/support/fakes.h"

namespace fluvert::notify {
namespace {

// Writes small ini files into a temporary folder, gives them to load_config and checks the Config
// that comes back or the message of the ControlError thrown. The fixture lays a usable token file
// beside the ini, which the tests name without a folder. load() hands on the result and error()
// turns a refusal into its text. This token is the value to look for: it must arrive in the Config
// and must not appear in a message.
constexpr const char* kToken = "123456:AAExampleSecretToken";

class NotifyConfig : public ::testing::Test {
 protected:
  // The file ends in a newline, yet the token loaded must equal kToken, so the newline has to be
  // cut off. GoogleTest builds a new fixture for each test, so rights changed in one test do not
  // reach the next.
  NotifyConfig() {
    testing::write_file(dir.file("bot.token"), std::string(kToken) + "\n");
    ::chmod(dir.file("bot.token").c_str(), 0600);
  }
  std::optional<Config> load(const std::string& text) {
    testing::write_file(dir.file("fluvert.ini"), text);
    return load_config(dir.file("fluvert.ini"));
  }
  // Only a ControlError is caught; another exception fails the test.
  std::string error(const std::string& text) {
    try {
      load(text);
    } catch (const ControlError& e) {
      return e.what();
    }
    // An accepted text gives no message, so a search for an expected fragment fails, as it should.
    return "";
  }
  testing::TempDir dir;
};

TEST_F(NotifyConfig, NoSectionMeansNoAlerts) {
  EXPECT_FALSE(load("[mqtt]\nhost = 127.0.0.1\n"));
  // A file that does not exist is no error either: it means no alerts, as a missing section does.
  EXPECT_FALSE(load_config(dir.file("missing.ini")));
}

TEST_F(NotifyConfig, BothServicesWithTheirDefaultsAndTheKinds) {
  const auto c = load(
      "[notify]\ntelegram_token_file = bot.token\ntelegram_chat = -100123\n"
      "ntfy_topic = fluvert-7f3c9a2b\nlogger = off\nstatus_every = 30\n");
  ASSERT_TRUE(c);
  ASSERT_TRUE(c->telegram);
  EXPECT_EQ(c->telegram->token, kToken);
  EXPECT_EQ(c->telegram->chat, "-100123");
  EXPECT_EQ(c->telegram->api, "https://api.telegram.org");
  ASSERT_TRUE(c->ntfy);
  EXPECT_EQ(c->ntfy->url, "https://ntfy.sh");
  EXPECT_EQ(c->ntfy->topic, "fluvert-7f3c9a2b");
  EXPECT_TRUE(c->ntfy->token.empty());
  EXPECT_FALSE(c->kinds.logger);
  // The ini does not mention stops, so this kind keeps its default.
  EXPECT_TRUE(c->kinds.stops);
  EXPECT_EQ(c->status_every_min, 30);
  const auto relay = load("[notify]\nntfy_url = http://relay.lan:8080/\nntfy_topic = t\n");
  EXPECT_EQ(relay->ntfy->url, "http://relay.lan:8080") << "no doubled slash in the path";
}

TEST_F(NotifyConfig, MistakesAreRefusedNamingWhatIsWrong) {
  // Each ini is refused for the fragment beside it, which is only part of the message, so the
  // wording around it may change.
  struct Case {
    const char* ini;
    const char* error;
  } cases[] = {
      {"[notify]\n", "не задан ни Telegram, ни ntfy"},
      {"[notify]\ntelegram_token_file = bot.token\n", "не задан telegram_chat"},
      {"[notify]\ntelegram_chat = 5\n", "не задан telegram_token_file"},
      {"[notify]\nntfy_topic = a/../b\n", "тема ntfy"},
      {"[notify]\nntfy_topic = t\nntfy_url = ftp://x\n", "http:// или https://"},
      {"[notify]\nntfy_topic = t\nstops = maybe\n", "ожидалось on или off"},
      {"[notify]\nntfy_topic = t\nstatus_every = -5\n", "неверное число минут"},
      {"[notify]\nntfy_topic = t\nchat = 5\n", "неизвестный ключ: chat"},
      {"[notify]\ntelegram_token_file = none.token\ntelegram_chat = 5\n",
       "не удаётся прочитать файл токена"},
  };
  for (const Case& k : cases)
    EXPECT_NE(error(k.ini).find(k.error), std::string::npos) << k.ini << " -> " << error(k.ini);
}

TEST_F(NotifyConfig, ATokenOthersMayReadIsRefusedAndNeverShown) {
  ::chmod(dir.file("bot.token").c_str(), 0644);
  const std::string e = error("[notify]\ntelegram_token_file = bot.token\ntelegram_chat = 5\n");
  EXPECT_NE(e.find("нужны права 600"), std::string::npos) << e;
  // The check before this one matters here: an empty message would pass this line without showing
  // anything.
  EXPECT_EQ(e.find(kToken), std::string::npos);
  // Only a newline, so nothing is left once it is cut off. The rights are set to 600 so that the
  // refusal is about the content.
  testing::write_file(dir.file("empty.token"), "\n");
  ::chmod(dir.file("empty.token").c_str(), 0600);
  EXPECT_NE(error("[notify]\ntelegram_token_file = empty.token\ntelegram_chat = 5\n")
                .find("файл токена пуст"),
            std::string::npos);
}

}  // namespace
}  // namespace fluvert::notify
