// libcurl is opened when the first message goes out, not at the start; a
// library that cannot be had is the message's error, which says what to
// install, and never a crash.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "frontends/notify/services.h"
#include "tests/notify/http_server.h"

namespace fluvert::notify {
namespace {

using testing::HttpAnswer;
using testing::HttpRequest;
using testing::HttpServer;

bool curl_mapped() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find("libcurl") != std::string::npos) return true;
  return false;
}

Request request_to(const std::string& url) { return {url + "/topic", {"Title: t"}, "body"}; }

TEST(NotifyCurlLoading, TheLibraryIsOpenedAtTheFirstMessageAndKeptForTheNext) {
  ASSERT_FALSE(curl_mapped()) << "the program is linked to libcurl";
  HttpServer server([](const HttpRequest& r) { return HttpAnswer{200, "got " + r.body}; });
  const auto http = make_curl_http();
  EXPECT_FALSE(curl_mapped()) << "a sender that sent nothing has loaded libcurl";
  for (int i = 0; i < 2; ++i) {
    const Response r = http->post(request_to(server.url()), std::chrono::seconds(10), {});
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "got body");
  }
  EXPECT_TRUE(curl_mapped());
  EXPECT_EQ(server.count(), 2u);
  // A second sender takes the library already loaded.
  const Response again =
      make_curl_http()->post(request_to(server.url()), std::chrono::seconds(10), {});
  EXPECT_EQ(again.status, 200);
}

TEST(NotifyCurlLoading, ALibraryThatCannotBeUsedIsEachMessagesError) {
  struct Case {
    const char* name;
    const char* library;
    const char* error;
  };
  const Case cases[] = {
      {"missing", "libcurl-not-here.so.4",
       "libcurl cannot be loaded (libcurl-not-here.so.4: cannot open shared object file: No such "
       "file or directory): install the Debian package libcurl4"},
      // A real library, but not curl's.
      {"not curl", "libm.so.6", "libcurl has no curl_global_init (libm.so.6)"},
  };
  HttpServer server([](const HttpRequest&) { return HttpAnswer{200, ""}; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto http = make_curl_http(c.library);
    for (int i = 0; i < 2; ++i) {
      const Response r = http->post(request_to(server.url()), std::chrono::seconds(5), {});
      EXPECT_EQ(r.error, c.error);
      EXPECT_EQ(r.status, 0);
    }
  }
  EXPECT_EQ(server.count(), 0u);
}

}  // namespace
}  // namespace fluvert::notify
