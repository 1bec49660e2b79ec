// Who may see the web page and press its stop button. On a loopback address
// the page needs nothing but a loopback Host (so that a foreign site cannot
// reach it by pointing its own name at 127.0.0.1); on any other address every
// request and the WebSocket carry the token. Plain code without Qt: the time
// is handed in, so the slow-down of wrong tokens is tested on a virtual clock.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace fluvert::web {

struct ListenAddress {
  std::string host;  // "127.0.0.1", "0.0.0.0", "::1" (without brackets)
  int port = 0;
};

// "ADDRESS:PORT", an IPv6 address in brackets ("[::1]:8080"). Returns
// nothing and sets error for anything else.
std::optional<ListenAddress> parse_listen_address(const std::string& text, std::string& error);

// True when a and b are equal; the time it takes depends on their lengths
// only, never on where they first differ.
bool tokens_equal(std::string_view a, std::string_view b);

// The Host header names this machine's loopback ("127.0.0.1:8080",
// "localhost:8080", "[::1]:8080").
bool host_is_loopback(std::string_view host);

// A browser names the page that opens a WebSocket or posts a form in Origin;
// it must be this server as the browser reached it. No Origin at all comes
// from a program, not from a page, and is let through (the token still holds).
bool origin_allowed(std::string_view origin, std::string_view host);

// The token as a request carries it: "?token=", "Authorization: Bearer",
// or the cookie the page sets once it was opened with the token.
inline constexpr const char* kTokenCookie = "fluvert_token";
std::string token_from_cookie(std::string_view cookie_header);
std::string token_from_authorization(std::string_view authorization_header);

// Wait: the peer guessed wrong a moment ago and is not heard until its wait
// is over, whatever it presents now.
enum class Access { Granted, Missing, Wrong, Wait };

// Checks presented tokens and slows down the peers that guess: after a wrong
// token the peer is not heard for a while, kFirstDelayMs after the first and
// twice as long after every further one in a row, up to kMaxDelayMs. A right
// token clears the peer's count; a peer quiet for kForgetMs is forgotten.
class TokenGate {
 public:
  static constexpr long long kFirstDelayMs = 500;
  static constexpr long long kMaxDelayMs = 8000;
  static constexpr long long kForgetMs = 10 * 60 * 1000;
  static constexpr std::size_t kMaxPeers = 1024;

  explicit TokenGate(std::string token) : token_(std::move(token)) {}

  struct Verdict {
    Access access = Access::Granted;
    long long wait_ms = 0;  // Wrong, Wait: how long the peer is not heard
  };
  Verdict check(const std::string& peer, std::string_view presented, long long now_ms);

 private:
  struct Peer {
    int failures = 0;
    long long last_ms = 0;
    long long heard_again_ms = 0;
  };
  void forget_quiet(long long now_ms);

  std::string token_;
  std::map<std::string, Peer> peers_;
};

}  // namespace fluvert::web
