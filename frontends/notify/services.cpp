/*
 * Writes the requests for Telegram and ntfy and reads their answers into an Outcome the sender can
 * act on. Both classes let common() settle a missing answer or a server fault first, then judge
 * the rest by their own rules. Nothing here touches the network or keeps state between messages:
 * the objects hold just their settings. scrub() replaces the token in a text before the operator
 * sees it.
 */
#include "frontends/notify/services.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "frontends/notify/texts.h"

namespace fluvert::notify {

namespace {

std::string replace_all(std::string text, const std::string& what, const std::string& with) {
  // No token, nothing to hide. An empty string would also be found at every position, and the loop
  // would never end.
  if (what.empty()) return text;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

// What every service answers alike: no answer, a server's own fault.
bool common(const Response& r, Outcome& o) {
  if (r.status == 0) {
    o = {Verdict::Retry, {}, kNoAnswer + r.error};
    return true;
  }
  if (r.status >= 500) {
    o = {Verdict::Retry, {}, kRefused + std::to_string(r.status)};
    return true;
  }
  return false;
}

class TelegramService : public Service {
 public:
  explicit TelegramService(Telegram t) : t_(std::move(t)) {}
  std::string name() const override { return "Telegram"; }

  Request request(const Alert& a) const override {
    // 4096 characters; Cyrillic takes two bytes of UTF-8, so 4096 bytes is
    // always within the limit.
    nlohmann::json body = {{"chat_id", t_.chat},
                           {"text", cut_utf8(a.text, 4096)},
                           {"disable_notification", !a.urgent}};
    return {t_.api + "/bot" + t_.token + "/sendMessage",
            {"Content-Type: application/json"},
            body.dump()};
  }

  Outcome outcome(const Response& r) const override {
    Outcome o;
    if (common(r, o)) return o;
    // With false as the last argument, a body that is not JSON gives a discarded value instead of
    // an exception. is_object() is then false, so even a 200 with such a body is not Sent but ends
    // as Refused below.
    const nlohmann::json j = nlohmann::json::parse(r.body, nullptr, false);
    if (r.status == 200 && j.is_object() && j.value("ok", false)) return o;
    if (r.status == 429) {
      long long after = 1;
      if (j.is_object() && j.contains("parameters") && j["parameters"].is_object())
        after = j["parameters"].value("retry_after", 1LL);
      // A retry_after of 30 waits 30 s, 0 is raised to 1 s and 7200 is cut to 3600 s; without the
      // field the wait is 1 s.
      o = {Verdict::Wait, std::chrono::seconds(std::clamp(after, 1LL, 3600LL)),
           kRefused + std::string("429")};
      return o;
    }
    if (r.status == 401 || r.status == 404) return {Verdict::Refused, {}, kBadToken};
    std::string why = kRefused + std::to_string(r.status);
    if (j.is_object() && j.contains("description") && j["description"].is_string())
      why += ": " + cut_utf8(j["description"].get<std::string>(), 200);
    return {Verdict::Refused, {}, scrub(why)};
  }

  std::string scrub(std::string text) const override {
    return replace_all(std::move(text), t_.token, "***");
  }

 private:
  Telegram t_;
};

class NtfyService : public Service {
 public:
  explicit NtfyService(Ntfy n) : n_(std::move(n)) {}
  std::string name() const override { return "ntfy"; }

  Request request(const Alert& a) const override {
    Request r{n_.url + "/" + n_.topic,
              {std::string("Title: ") + kTitle, a.urgent ? "Priority: 5" : "Priority: 2",
               a.urgent ? "Tags: warning" : "Tags: information_source",
               "Content-Type: text/plain; charset=utf-8"},
              cut_utf8(a.text, 4096)};
    if (!n_.token.empty()) r.headers.push_back("Authorization: Bearer " + n_.token);
    return r;
  }

  Outcome outcome(const Response& r) const override {
    Outcome o;
    if (common(r, o)) return o;
    if (r.status == 200) return o;
    // ntfy's own rate limit says no time: the sender backs off.
    if (r.status == 429) return {Verdict::Retry, {}, kRefused + std::string("429")};
    // Any status left over, 403 for example, makes the sender give the message up instead of
    // trying it again.
    return {Verdict::Refused, {}, kRefused + std::to_string(r.status)};
  }

  std::string scrub(std::string text) const override {
    return replace_all(std::move(text), n_.token, "***");
  }

 private:
  Ntfy n_;
};

}  // namespace

// "Да" takes 4 bytes. With max_bytes 3 the first byte left out, text[3], is the second half of
// "а", so end moves back to 2 and "Д" is returned. Reading text[end] stays in range because the
// text is longer than max_bytes here.
std::string cut_utf8(const std::string& text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t end = max_bytes;
  // Back to the start of a character: continuation bytes are 10xxxxxx.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::unique_ptr<Service> make_telegram(const Telegram& t) {
  return std::make_unique<TelegramService>(t);
}
std::unique_ptr<Service> make_ntfy(const Ntfy& n) { return std::make_unique<NtfyService>(n); }

// The sender keeps this order: when both lines are due, Telegram's is served first.
std::vector<std::unique_ptr<Service>> make_services(const Config& c) {
  std::vector<std::unique_ptr<Service>> s;
  if (c.telegram) s.push_back(make_telegram(*c.telegram));
  if (c.ntfy) s.push_back(make_ntfy(*c.ntfy));
  return s;
}

}  // namespace fluvert::notify
