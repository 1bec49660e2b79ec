/*
 * Judges web clients by their headers and tokens, and limits how fast they guess and how many
 * connections they hold. The header functions keep no state; they cut a host, origin or token out
 * of the text, and a token not found is an empty string, which TokenGate::check answers with
 * Missing. TokenGate keeps a record per peer and draws on one RateBudget shared by them.
 * ConnectionCount is independent and needs one close for each open that returned true. Times are
 * milliseconds from the caller, so a gate must be given one clock throughout.
 */
#include "frontends/web/access.h"

#include <algorithm>
#include <charconv>

namespace fluvert::web {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Folds A to Z only, so the locale plays no part. The size test must come first: std::equal takes
// b's length on trust.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto low = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return low(x) == low(y);
         });
}

// The host part of "HOST:PORT" or "[V6]:PORT"; the whole text when it has no port.
std::string_view host_part(std::string_view host) {
  if (host.starts_with('[')) {
    const auto end = host.find(']');
    // A bracket that is never closed gives an empty host, which matches no loopback name.
    return end == std::string_view::npos ? std::string_view{} : host.substr(1, end - 1);
  }
  const auto colon = host.rfind(':');
  return colon == std::string_view::npos ? host : host.substr(0, colon);
}

}  // namespace

// Host and port stay empty when the shape is wrong, and the one check below refuses them.
// "::1:8080" fails this way: without brackets a second colon makes the split ambiguous.
std::optional<ListenAddress> parse_listen_address(const std::string& text, std::string& error) {
  const std::string_view t(text);
  std::string_view host, port;
  if (t.starts_with('[')) {
    const auto end = t.find("]:");
    if (end != std::string_view::npos) {
      host = t.substr(1, end - 1);
      port = t.substr(end + 2);
    }
  } else if (const auto colon = t.rfind(':');
             colon != std::string_view::npos && t.find(':') == colon) {
    host = t.substr(0, colon);
    port = t.substr(colon + 1);
  }
  int number = 0;
  const auto r = std::from_chars(port.data(), port.data() + port.size(), number);
  // from_chars stops at the first character that is no digit, so r.ptr has to reach the end or
  // "80a" would pass as 80.
  if (host.empty() || port.empty() || r.ec != std::errc{} || r.ptr != port.data() + port.size() ||
      number < 1 || number > 65535) {
    error =
        "--web needs ADDRESS:PORT (for instance 127.0.0.1:8080, or this computer's LAN address and "
        "a port), not '" +
        text + "'";
    return std::nullopt;
  }
  return ListenAddress{std::string(host), number};
}

bool tokens_equal(std::string_view a, std::string_view b) {
  // Every byte of the longer text is looked at, whatever the other holds.
  const std::size_t n = std::max(a.size(), b.size());
  // The length difference is noted here because missing bytes are read as 0 below: "a" and "a"
  // plus a zero byte would otherwise compare equal.
  unsigned diff = a.size() == b.size() ? 0u : 1u;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    diff |= static_cast<unsigned>(x ^ y);
  }
  return diff == 0;
}

bool host_is_loopback(std::string_view host) {
  const std::string_view h = host_part(trim(host));
  if (iequals(h, "localhost") || h == "::1") return true;
  // 127.0.0.0/8, written as four numbers.
  if (!h.starts_with("127.")) return false;
  int parts = 0;
  // Runs once more at i == h.size(), so a trailing dot leaves an empty part that from_chars
  // refuses. "127.1" has good numbers but only two parts, and fails at the end.
  for (std::size_t i = 0; i <= h.size();) {
    const auto dot = std::min(h.find('.', i), h.size());
    int v = -1;
    const auto r = std::from_chars(h.data() + i, h.data() + dot, v);
    if (r.ec != std::errc{} || r.ptr != h.data() + dot || v < 0 || v > 255) return false;
    ++parts;
    i = dot + 1;
  }
  return parts == 4;
}

bool origin_allowed(std::string_view origin, std::string_view host) {
  origin = trim(origin);
  if (origin.empty()) return true;
  host = trim(host);
  if (host.empty()) return false;
  return iequals(origin, std::string("http://") + std::string(host));
}

std::string token_from_cookie(std::string_view cookie_header) {
  const std::string_view key = kTokenCookie;
  while (!cookie_header.empty()) {
    const auto semi = std::min(cookie_header.find(';'), cookie_header.size());
    const std::string_view pair = trim(cookie_header.substr(0, semi));
    // The '=' must follow the name at once, so a cookie whose name merely begins with the key is
    // passed over.
    if (pair.size() > key.size() && pair.starts_with(key) && pair[key.size()] == '=')
      return std::string(pair.substr(key.size() + 1));
    cookie_header.remove_prefix(std::min(semi + 1, cookie_header.size()));
  }
  return {};
}

std::string token_from_authorization(std::string_view authorization_header) {
  const std::string_view a = trim(authorization_header);
  // Trimming has already taken the blank from a bare "Bearer ", which leaves six characters and so
  // no token.
  if (a.size() < 7 || !iequals(a.substr(0, 7), "Bearer ")) return {};
  return std::string(trim(a.substr(7)));
}

void RateBudget::fill(long long now_ms) {
  if (!started_) {
    started_ = true;
    last_ms_ = now_ms;
  }
  // A time earlier than the last one adds nothing and leaves last_ms_ alone, so the same span is
  // not credited twice.
  if (now_ms > last_ms_) {
    left_ = std::min(burst_, left_ + static_cast<double>(now_ms - last_ms_) * per_ms_);
    last_ms_ = now_ms;
  }
}

bool RateBudget::take(long long now_ms) {
  fill(now_ms);
  if (left_ < 1) return false;
  left_ -= 1;
  return true;
}

long long RateBudget::wait_ms(long long now_ms) {
  fill(now_ms);
  if (left_ >= 1) return 0;
  // The cast drops fractions, and the extra 1 keeps the wait from ending too early: with 0.25 left
  // at one a second it is 750 + 1 ms.
  return static_cast<long long>((1 - left_) / per_ms_) + 1;
}

TokenGate::Verdict TokenGate::check(const std::string& peer, std::string_view presented,
                                    long long now_ms) {
  forget_quiet(now_ms);
  if (presented.empty()) return {Access::Missing, 0};
  // Compared before the waits are looked at, which is what lets the right token in during a delay.
  if (tokens_equal(presented, token_)) {
    peers_.erase(peer);
    return {Access::Granted, 0};
  }
  // Returns before the shared budget is touched, so a peer that keeps trying during its delay
  // neither uses up guesses nor lengthens the delay.
  if (const auto it = peers_.find(peer); it != peers_.end() && now_ms < it->second.heard_again_ms)
    return {Access::Wait, it->second.heard_again_ms - now_ms};
  if (!guesses_.take(now_ms)) return {Access::Wait, guesses_.wait_ms(now_ms)};
  if (peers_.size() >= kMaxPeers && !peers_.count(peer)) {
    // Many guessing peers at once: the one quiet longest makes room (the
    // budget of all peers together still holds).
    auto oldest = std::min_element(peers_.begin(), peers_.end(), [](const auto& x, const auto& y) {
      return x.second.last_ms < y.second.last_ms;
    });
    peers_.erase(oldest);
  }
  Peer& p = peers_[peer];
  p.failures = std::min(p.failures + 1, 30);
  p.last_ms = now_ms;
  long long wait = kFirstDelayMs;
  // Successive failures give 500, 1000, 2000, 4000 and 8000 ms, then stay at 8000.
  for (int i = 1; i < p.failures && wait < kMaxDelayMs; ++i) wait *= 2;
  wait = std::min(wait, kMaxDelayMs);
  p.heard_again_ms = now_ms + wait;
  return {Access::Wrong, wait};
}

void TokenGate::forget_quiet(long long now_ms) {
  std::erase_if(peers_,
                [now_ms](const auto& kv) { return now_ms - kv.second.last_ms >= kForgetMs; });
}

bool ConnectionCount::open(const std::string& peer, bool local) {
  if (total_ >= total_cap_) return false;
  // Reached only below the total cap, so refusals there add no entry to the map. A local peer
  // skips its own cap but is still counted.
  std::size_t& n = per_peer_[peer];
  if (n >= per_peer_cap_ && !local) return false;
  ++n;
  ++total_;
  return true;
}

bool ConnectionCount::peer_below_cap(const std::string& peer) const {
  const auto it = per_peer_.find(peer);
  return it == per_peer_.end() || it->second < per_peer_cap_;
}

void ConnectionCount::close(const std::string& peer) {
  const auto it = per_peer_.find(peer);
  // An unknown peer is ignored; otherwise the unsigned total_ could wrap below zero.
  if (it == per_peer_.end() || it->second == 0) return;
  --total_;
  if (--it->second == 0) per_peer_.erase(it);
}

}  // namespace fluvert::web
