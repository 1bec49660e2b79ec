// The two services a message can go to, as their APIs are documented:
// Telegram's Bot API (POST <api>/bot<token>/sendMessage, JSON in and out)
// and ntfy (POST <server>/<topic>, the message as the body, the rest in
// headers). Each builds its request and reads its answer; the sending is
// the sender's.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frontends/notify/alerts.h"
#include "frontends/notify/config.h"

namespace fluvert::notify {

struct Request {
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::string body;
};

struct Response {
  long status = 0;    // the HTTP status; 0 when no answer came
  std::string body;   // at most what a service's answer needs
  std::string error;  // why no answer came (never holds the address)
};

// The network. Its one call may take as long as its timeout, never longer,
// and returns early when aborted says so.
class Http {
 public:
  virtual ~Http() = default;
  virtual Response post(const Request& r, std::chrono::milliseconds timeout,
                        const std::function<bool()>& aborted) = 0;
};
// libcurl, loaded from library (its file name, or a path) at the first
// message; on Windows it is built in and library is not looked at.
inline constexpr const char* kCurlLibrary = "libcurl.so.4";
std::unique_ptr<Http> make_curl_http(const std::string& library = kCurlLibrary);

enum class Verdict { Sent, Retry, Wait, Refused };
struct Outcome {
  Verdict verdict = Verdict::Sent;
  std::chrono::seconds wait{0};  // Wait: what the service asked for
  std::string why;               // for the operator, when not Sent
};

class Service {
 public:
  virtual ~Service() = default;
  virtual std::string name() const = 0;
  virtual Request request(const Alert& a) const = 0;
  virtual Outcome outcome(const Response& r) const = 0;
  // Hides the secrets of this service in a text meant for the operator.
  virtual std::string scrub(std::string text) const = 0;
};

std::unique_ptr<Service> make_telegram(const Telegram& t);
std::unique_ptr<Service> make_ntfy(const Ntfy& n);
std::vector<std::unique_ptr<Service>> make_services(const Config& c);

// Telegram takes 4096 characters of text, ntfy 4096 bytes of message: the
// text is cut at a whole UTF-8 character within max_bytes.
std::string cut_utf8(const std::string& text, std::size_t max_bytes);

}  // namespace fluvert::notify
