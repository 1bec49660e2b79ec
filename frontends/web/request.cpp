#include "frontends/web/request.h"

#include <algorithm>
#include <charconv>

namespace fluvert::web {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool is_token_char(char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

HeadResult refused(int status) {
  HeadResult r;
  r.state = HeadResult::Refused;
  r.status = status;
  return r;
}

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string percent_decoded(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string html_escaped(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

std::string_view RequestHead::header(std::string_view lower_name) const {
  for (const auto& [name, value] : headers)
    if (name == lower_name) return value;
  return {};
}

std::string RequestHead::query_value(std::string_view key) const {
  std::string_view q(query);
  while (!q.empty()) {
    const auto amp = std::min(q.find('&'), q.size());
    const std::string_view item = q.substr(0, amp);
    const auto eq = item.find('=');
    if (eq != std::string_view::npos && item.substr(0, eq) == key)
      return percent_decoded(item.substr(eq + 1));
    q.remove_prefix(std::min(amp + 1, q.size()));
  }
  return {};
}

bool RequestHead::wants_websocket() const {
  std::string up(header("upgrade"));
  std::transform(up.begin(), up.end(), up.begin(), lower);
  return up == "websocket";
}

HeadResult read_head(std::string_view buffered, std::size_t& scanned, const HttpLimits& limits) {
  // The request line: method, target and version, the target within its limit.
  const auto line_end = buffered.find('\n');
  constexpr std::size_t kLineExtra = 32;  // method, spaces, version
  if (line_end == std::string_view::npos)
    return buffered.size() > limits.max_target + kLineExtra ? refused(414) : HeadResult{};
  const auto end = buffered.find("\r\n\r\n", scanned < 3 ? 0 : scanned - 3);
  if (end == std::string_view::npos) {
    scanned = buffered.size();
    if (line_end > limits.max_target + kLineExtra) return refused(414);
    return buffered.size() > limits.max_head ? refused(431) : HeadResult{};
  }
  HeadResult r;
  r.head_bytes = end + 4;
  std::string_view line = buffered.substr(0, line_end);
  if (line.ends_with('\r')) line.remove_suffix(1);
  const auto sp1 = line.find(' ');
  const auto sp2 = line.rfind(' ');
  if (sp1 == std::string_view::npos || sp1 == sp2) return refused(400);
  const std::string_view method = line.substr(0, sp1);
  const std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  const std::string_view version = line.substr(sp2 + 1);
  if (target.size() > limits.max_target) return refused(414);
  if (r.head_bytes > limits.max_head) return refused(431);
  if (method.empty() || !std::all_of(method.begin(), method.end(), is_token_char))
    return refused(400);
  if (target.empty() || target.front() != '/' || target.find(' ') != std::string_view::npos)
    return refused(400);
  if (version != "HTTP/1.1" && version != "HTTP/1.0")
    return version.starts_with("HTTP/") ? refused(505) : refused(400);
  r.head.method = method;
  r.head.target = target;
  const auto q = target.find('?');
  r.head.path = target.substr(0, q);
  if (q != std::string_view::npos) r.head.query = target.substr(q + 1);

  std::string_view rest = buffered.substr(line_end + 1, end + 2 - (line_end + 1));
  bool has_length = false;
  while (!rest.empty()) {
    const auto nl = rest.find("\r\n");
    if (nl == std::string_view::npos) return refused(400);
    const std::string_view h = rest.substr(0, nl);
    rest.remove_prefix(nl + 2);
    const auto colon = h.find(':');
    if (colon == 0 || colon == std::string_view::npos) return refused(400);
    const std::string_view name = h.substr(0, colon);
    if (!std::all_of(name.begin(), name.end(), is_token_char)) return refused(400);
    std::string n(name);
    std::transform(n.begin(), n.end(), n.begin(), lower);
    const std::string_view value = trim(h.substr(colon + 1));
    if (n == "content-length") {
      std::size_t length = 0;
      const auto c = std::from_chars(value.data(), value.data() + value.size(), length);
      if (value.empty() || c.ec == std::errc::result_out_of_range) return refused(413);
      if (c.ec != std::errc{} || c.ptr != value.data() + value.size()) return refused(400);
      if (has_length && length != r.head.content_length) return refused(400);
      has_length = true;
      r.head.content_length = length;
    }
    // A body of a length not said beforehand is more than any route takes.
    if (n == "transfer-encoding") return refused(413);
    r.head.headers.emplace_back(std::move(n), std::string(value));
  }
  if (r.head.content_length > limits.max_body) return refused(413);
  r.state = HeadResult::Complete;
  return r;
}

const char* reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 413:
      return "Content Too Large";
    case 414:
      return "URI Too Long";
    case 426:
      return "Upgrade Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    case 505:
      return "HTTP Version Not Supported";
    default:
      return "Unknown";
  }
}

std::string response_head(const Reply& r, std::size_t body_bytes) {
  std::string h = "HTTP/1.1 " + std::to_string(r.status) + " " + reason_phrase(r.status) + "\r\n";
  if (!r.content_type.empty()) h += "Content-Type: " + r.content_type + "\r\n";
  h += "Content-Length: " + std::to_string(body_bytes) + "\r\n";
  bool cache = false;
  for (const auto& [name, value] : r.headers) {
    h += name + ": " + value + "\r\n";
    cache = cache || name == "Cache-Control";
  }
  if (!cache) h += "Cache-Control: no-store\r\n";
  h += "Content-Security-Policy: default-src 'self'; frame-ancestors 'none'\r\n"
       "X-Frame-Options: DENY\r\n"
       "X-Content-Type-Options: nosniff\r\n"
       "Referrer-Policy: no-referrer\r\n"
       "Connection: close\r\n\r\n";
  return h;
}

Reply refusal_page(int status, std::string_view title, std::string_view what_to_do) {
  Reply r;
  r.status = status;
  r.content_type = "text/html; charset=utf-8";
  r.body =
      "<!DOCTYPE html>\n<html lang=\"ru\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
      "<title>" +
      html_escaped(title) + "</title></head>\n<body><h1>" + html_escaped(title) + "</h1>\n<p>" +
      html_escaped(what_to_do) + "</p></body></html>\n";
  return r;
}

std::string close_reason(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  std::size_t n = max_bytes;
  // Back to the first byte of a letter: continuation bytes are 10xxxxxx.
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return std::string(text.substr(0, n));
}

}  // namespace fluvert::web
