// A request is refused as soon as its URL, its header block or its body is
// past the limit, before the rest of it is read; a good one is read however
// it arrives in pieces.
#include <gtest/gtest.h>

#include "frontends/web/request.h"

namespace fluvert::web {
namespace {

// Tests reading an HTTP request head from a growing buffer, and building the answers sent back.
// read_head reports More until the blank line has arrived, Complete once it is in, or Refused with
// a status as soon as a limit or a rule is broken. Its scanned argument is kept by the caller
// between calls for the same request. The answer tests cover the refusal page, the header block
// put before a body and the shortening of a WebSocket close reason.
struct Case {
  const char* name;
  std::string bytes;
  HeadResult::State state;
  int status;  // Refused: the answer
};

std::string request(const std::string& target, const std::string& headers = "") {
  return "GET " + target + " HTTP/1.1\r\nHost: 192.0.2.1:8080\r\n" + headers + "\r\n";
}

TEST(ReadHead, RefusesWhatIsPastItsLimitsBeforeTheEnd) {
  const HttpLimits l;
  // The target's length includes its slash: max_target - 1 letters after it just fit, one more
  // gives 414. The entries marked "not yet ended" have no blank line; those past a limit must be
  // refused already, not answered with More. The length of 23 digits must give 413 and not wrap
  // round to a small number.
  const Case cases[] = {
      {"a plain request", request("/api/status"), HeadResult::Complete, 0},
      {"not yet ended", "GET / HTTP/1.1\r\nHost: x\r\n", HeadResult::More, 0},
      {"the URL at its limit", request("/" + std::string(l.max_target - 1, 'a')),
       HeadResult::Complete, 0},
      {"the URL past it", request("/" + std::string(l.max_target, 'a')), HeadResult::Refused, 414},
      {"a URL past it, not yet ended", "GET /" + std::string(l.max_target + 64, 'a'),
       HeadResult::Refused, 414},
      {"headers past their limit, not yet ended",
       "GET / HTTP/1.1\r\nX: " + std::string(l.max_head, 'a'), HeadResult::Refused, 431},
      {"headers past their limit", request("/", "X: " + std::string(l.max_head, 'a') + "\r\n"),
       HeadResult::Refused, 431},
      {"a body past the limit", request("/api/stop", "Content-Length: 300000000\r\n"),
       HeadResult::Refused, 413},
      {"a length past any number",
       request("/api/stop", "Content-Length: 99999999999999999999999\r\n"), HeadResult::Refused,
       413},
      {"a chunked body", request("/api/stop", "Transfer-Encoding: chunked\r\n"),
       HeadResult::Refused, 413},
      {"a small body", request("/api/stop", "Content-Length: 2\r\n"), HeadResult::Complete, 0},
      {"two lengths", request("/", "Content-Length: 2\r\nContent-Length: 3\r\n"),
       HeadResult::Refused, 400},
      {"a length not a number", request("/", "Content-Length: 2x\r\n"), HeadResult::Refused, 400},
      {"no version", "GET /\r\n\r\n", HeadResult::Refused, 400},
      {"another version", "GET / HTTP/2.0\r\n\r\n", HeadResult::Refused, 505},
      {"a target not a path", request("http://evil.example/"), HeadResult::Refused, 400},
      {"a header without a colon", request("/", "Broken\r\n"), HeadResult::Refused, 400},
      {"a folded header", request("/", " folded: x\r\n"), HeadResult::Refused, 400},
  };
  for (const Case& c : cases) {
    // Starts at zero for each row, because each is a new request.
    std::size_t scanned = 0;
    const HeadResult r = read_head(c.bytes, scanned, l);
    EXPECT_EQ(r.state, c.state) << c.name;
    if (c.state == HeadResult::Refused) {
      EXPECT_EQ(r.status, c.status) << c.name;
    }
  }
}

TEST(ReadHead, ReadsAHeadThatArrivesAByteAtATime) {
  const std::string bytes =
      "POST /api/stop?token=ab%63d&x=1 HTTP/1.1\r\nHost: 192.0.2.1:8080\r\n"
      "Upgrade: WebSocket\r\nCookie: a=b\r\nContent-Length: 2\r\n\r\n{}";
  std::size_t scanned = 0;
  HeadResult r;
  std::size_t n = 0;
  // Shows read_head one byte more each time while keeping scanned. The loop relies on a new
  // HeadResult being in the state More, and stops at the first call that returns anything else.
  while (r.state == HeadResult::More && n < bytes.size())
    r = read_head(std::string_view(bytes).substr(0, ++n), scanned, HttpLimits{});
  ASSERT_EQ(r.state, HeadResult::Complete);
  // The two bytes left out are the body "{}", which is not part of the head.
  EXPECT_EQ(r.head_bytes, bytes.size() - 2);
  EXPECT_EQ(n, r.head_bytes) << "complete as soon as the blank line is in";
  EXPECT_EQ(r.head.method, "POST");
  EXPECT_EQ(r.head.path, "/api/stop");
  // %63 is the letter c, so "ab%63d" decodes to "abcd". A name that is not in the query gives an
  // empty string.
  EXPECT_EQ(r.head.query_value("token"), "abcd");
  EXPECT_EQ(r.head.query_value("y"), "");
  EXPECT_EQ(r.head.header("cookie"), "a=b");
  EXPECT_EQ(r.head.content_length, 2u);
  EXPECT_TRUE(r.head.wants_websocket());
}

TEST(Answer, EveryAnswerForbidsFramingAndSniffingAndClosesTheConnection) {
  Reply r = refusal_page(401, "Нужен ключ", "Откройте <ссылку> из окна");
  EXPECT_NE(r.body.find("name=\"viewport\""), std::string::npos);
  // The message is escaped on its way into the page, so its angle brackets show as text and do not
  // open a tag.
  EXPECT_NE(r.body.find("&lt;ссылку&gt;"), std::string::npos);
  const std::string head = response_head(r, r.body.size());
  EXPECT_EQ(head.rfind("HTTP/1.1 401 Unauthorized\r\n", 0), 0u);
  for (const char* h : {"Content-Security-Policy: default-src 'self'; frame-ancestors 'none'\r\n",
                        "X-Frame-Options: DENY\r\n", "X-Content-Type-Options: nosniff\r\n",
                        "Referrer-Policy: no-referrer\r\n", "Cache-Control: no-store\r\n",
                        "Connection: close\r\n", "Content-Type: text/html; charset=utf-8\r\n"})
    EXPECT_NE(head.find(h), std::string::npos) << h;
  EXPECT_NE(head.find("Content-Length: " + std::to_string(r.body.size()) + "\r\n"),
            std::string::npos);
  EXPECT_TRUE(head.ends_with("\r\n\r\n"));
}

TEST(Answer, ACloseReasonIsCutBeforeALetterNotInsideIt) {
  const std::string ru = "Нужен ключ доступа: откройте адрес, который показывает окно программы";
  // A close frame holds at most 125 bytes and two of them are the code, which leaves 123 for the
  // reason. The sample must be longer, or nothing would be cut.
  ASSERT_GT(ru.size(), 123u);
  const std::string r = close_reason(ru);
  EXPECT_LE(r.size(), 123u);
  // Cyrillic letters take two bytes, so backing up to a whole letter costs at most one byte.
  EXPECT_GE(r.size(), 122u);
  EXPECT_EQ(ru.rfind(r, 0), 0u);
  // A UTF-8 continuation byte has 10 as its top bits. The first byte left out must not be one, or
  // the cut would fall inside a letter.
  EXPECT_NE(static_cast<unsigned char>(ru[r.size()]) & 0xC0, 0x80) << "cut at a letter";
  EXPECT_EQ(close_reason("short"), "short");
}

}  // namespace
}  // namespace fluvert::web
