// A request as the web server reads it: the request line and the headers,
// looked at with their limits as they arrive, so that a huge URL, header
// block or body is refused before it is kept anywhere. The answer's head
// carries the headers every answer of the server has. Plain code without Qt.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fluvert::web {

struct HttpLimits {
  std::size_t max_target = 8 * 1024;  // the URL: 414 past it
  std::size_t max_head = 16 * 1024;   // request line and headers: 431 past it
  std::size_t max_body = 4 * 1024;    // 413 past it; none of the routes needs more
};

struct RequestHead {
  std::string method;
  std::string target;                                        // as sent: "/api/status?token=..."
  std::string path;                                          // "/api/status"
  std::string query;                                         // "token=..."
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::size_t content_length = 0;

  // The header's value, "" when the request has none.
  std::string_view header(std::string_view lower_name) const;
  // A query item's value, percent-decoded; "" when the query has none.
  std::string query_value(std::string_view key) const;
  bool wants_websocket() const;
};

struct HeadResult {
  enum State { More, Complete, Refused } state = More;
  int status = 0;              // Refused: 400, 413, 414, 431, 505
  std::size_t head_bytes = 0;  // Complete: the head with its blank line
  RequestHead head;
};

// Looks at what a connection sent so far. scanned carries from call to call
// how much was already looked at without finding the end of the head, so a
// head sent a byte at a time is not looked at again and again.
HeadResult read_head(std::string_view buffered, std::size_t& scanned, const HttpLimits& limits);

// An answer; the server adds the length, "Connection: close" and the
// hardening headers (no framing, no sniffing, no referrer, own scripts only).
struct Reply {
  int status = 200;
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // Not empty: the body is this file, sent as the connection takes it.
  std::filesystem::path file;
};

const char* reason_phrase(int status);
std::string response_head(const Reply& r, std::size_t body_bytes);
// A small page for a refusal, readable on a phone: a title and what to do.
Reply refusal_page(int status, std::string_view title, std::string_view what_to_do);

// A WebSocket close frame's reason: at most max_bytes of UTF-8, cut before
// a letter rather than inside one.
std::string close_reason(std::string_view text, std::size_t max_bytes = 123);

}  // namespace fluvert::web
