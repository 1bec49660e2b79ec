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

// Wait: the peer (or everyone together) guessed wrong too often a moment
// ago; a wrong token is not counted or looked at further until the wait is
// over. The right token is let in all the same.
enum class Access { Granted, Missing, Wrong, Wait };

// So many events a second on average, at most burst of them at once: a
// bucket of burst that fills by one every 1000 / per_second ms.
class RateBudget {
 public:
  RateBudget(double per_second, double burst)
      : per_ms_(per_second / 1000.0), burst_(burst), left_(burst) {}
  // Takes one event's share; false (and nothing taken) when none is left.
  bool take(long long now_ms);
  // How long until take() would succeed.
  long long wait_ms(long long now_ms);

 private:
  void fill(long long now_ms);
  double per_ms_;
  double burst_;
  double left_;
  long long last_ms_ = 0;
  bool started_ = false;
};

// Checks presented tokens and slows down the peers that guess: after a wrong
// token the peer's wrong tokens are not heard for a while, kFirstDelayMs after
// the first and twice as long after every further one in a row, up to
// kMaxDelayMs. All peers together have a budget of kGuessesPerSecond wrong
// tokens (kGuessBurst at once); beyond it every wrong token waits, so that
// many addresses guess no faster than one. The right token always gets in:
// a phone behind the same router as a guesser is not locked out. A right
// token clears the peer's count; a peer quiet for kForgetMs is forgotten.
class TokenGate {
 public:
  static constexpr long long kFirstDelayMs = 500;
  static constexpr long long kMaxDelayMs = 8000;
  static constexpr long long kForgetMs = 10 * 60 * 1000;
  static constexpr std::size_t kMaxPeers = 1024;
  static constexpr double kGuessesPerSecond = 1;
  static constexpr double kGuessBurst = 20;

  explicit TokenGate(std::string token)
      : token_(std::move(token)), guesses_(kGuessesPerSecond, kGuessBurst) {}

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
  RateBudget guesses_;
};

// Open connections, in all and per peer address, against their caps.
class ConnectionCount {
 public:
  ConnectionCount(std::size_t total_cap, std::size_t per_peer_cap)
      : total_cap_(total_cap), per_peer_cap_(per_peer_cap) {}
  // Counts one more for peer; false (and nothing counted) past a cap. A
  // peer that is this machine itself has only the cap in all.
  bool open(const std::string& peer, bool local = false);
  void close(const std::string& peer);
  std::size_t total() const { return total_; }
  bool full() const { return total_ >= total_cap_; }
  // The peer is below its own cap; room_for: open(peer) would count it.
  bool peer_below_cap(const std::string& peer) const;
  bool room_for(const std::string& peer, bool local = false) const {
    return !full() && (local || peer_below_cap(peer));
  }

 private:
  std::size_t total_cap_;
  std::size_t per_peer_cap_;
  std::size_t total_ = 0;
  std::map<std::string, std::size_t> per_peer_;
};

}  // namespace fluvert::web
