// Who gets in: the listen address, the token compare, the Host and Origin
// checks and the slow-down of a peer that guesses.
#include <gtest/gtest.h>

#include "frontends/web/access.h"

namespace fluvert::web {
namespace {

TEST(ListenAddress, ReadsAddressAndPortAndRefusesTheRest) {
  struct Case {
    const char* text;
    const char* host;  // nullptr: refused
    int port;
  };
  const Case cases[] = {
      {"127.0.0.1:8080", "127.0.0.1", 8080},
      {"192.0.2.10:80", "192.0.2.10", 80},
      {"0.0.0.0:65535", "0.0.0.0", 65535},
      {"[::1]:8080", "::1", 8080},
      {"127.0.0.1", nullptr, 0},
      {"127.0.0.1:", nullptr, 0},
      {":8080", nullptr, 0},
      {"127.0.0.1:0", nullptr, 0},
      {"127.0.0.1:65536", nullptr, 0},
      {"127.0.0.1:80x", nullptr, 0},
      {"::1:8080", nullptr, 0},
      {"[::1]8080", nullptr, 0},
  };
  for (const Case& c : cases) {
    std::string error;
    const auto a = parse_listen_address(c.text, error);
    if (!c.host) {
      EXPECT_FALSE(a) << c.text;
      EXPECT_NE(error.find("ADDRESS:PORT"), std::string::npos) << c.text;
      continue;
    }
    ASSERT_TRUE(a) << c.text << ": " << error;
    EXPECT_EQ(a->host, c.host);
    EXPECT_EQ(a->port, c.port);
  }
}

TEST(Tokens, EqualOnlyWhenEveryByteAndTheLengthAgree) {
  const std::string t = "0123456789abcdef0123456789abcdef";
  EXPECT_TRUE(tokens_equal(t, t));
  for (const std::string& other : {std::string{}, t.substr(0, 31), t + "0", "1" + t.substr(1),
                                   t.substr(0, 31) + "0", std::string(t.size(), '\0')})
    EXPECT_FALSE(tokens_equal(t, other)) << other;
}

TEST(Tokens, TakenFromTheCookieOrTheAuthorizationHeader) {
  EXPECT_EQ(token_from_cookie("fluvert_token=abc"), "abc");
  EXPECT_EQ(token_from_cookie("a=1; fluvert_token=abc; b=2"), "abc");
  EXPECT_EQ(token_from_cookie("xfluvert_token=abc; fluvert_tokens=d"), "");
  EXPECT_EQ(token_from_cookie(""), "");
  EXPECT_EQ(token_from_authorization("Bearer abc"), "abc");
  EXPECT_EQ(token_from_authorization("bearer  abc "), "abc");
  EXPECT_EQ(token_from_authorization("Basic abc"), "");
  EXPECT_EQ(token_from_authorization("Bearer"), "");
}

TEST(HostAndOrigin, OnlyLoopbackNamesAndThePageItself) {
  struct Case {
    const char* host;
    bool loopback;
  };
  for (const Case& c :
       {Case{"127.0.0.1:8080", true}, Case{"127.1.2.3:80", true}, Case{"localhost:8080", true},
        Case{"LOCALHOST", true}, Case{"[::1]:8080", true}, Case{"127.0.0.1.evil.example:80", false},
        Case{"127.0.0.256:80", false}, Case{"evil.example:8080", false},
        Case{"192.0.2.10:8080", false}, Case{"", false}})
    EXPECT_EQ(host_is_loopback(c.host), c.loopback) << c.host;

  struct Origin {
    const char* origin;
    const char* host;
    bool allowed;
  };
  for (const Origin& c :
       {Origin{"", "127.0.0.1:8080", true}, Origin{"http://127.0.0.1:8080", "127.0.0.1:8080", true},
        Origin{"HTTP://LOCALHOST:8080", "localhost:8080", true},
        Origin{"http://evil.example", "127.0.0.1:8080", false},
        Origin{"http://127.0.0.1:8081", "127.0.0.1:8080", false},
        Origin{"https://127.0.0.1:8080", "127.0.0.1:8080", false},
        Origin{"null", "127.0.0.1:8080", false}, Origin{"http://127.0.0.1:8080", "", false}})
    EXPECT_EQ(origin_allowed(c.origin, c.host), c.allowed) << c.origin << " on " << c.host;
}

TEST(TokenGate, AWrongTokenSilencesThePeerLongerEachTimeAndTheRightOneClearsIt) {
  const std::string token(32, 'a');
  TokenGate gate(token);
  long long now = 0;
  const std::string bad(32, 'b');
  EXPECT_EQ(gate.check("p", "", now).access, Access::Missing);
  EXPECT_EQ(gate.check("p", token, now).access, Access::Granted);

  long long expected_wait = TokenGate::kFirstDelayMs;
  for (int i = 0; i < 6; ++i) {
    const auto v = gate.check("p", bad, now);
    ASSERT_EQ(v.access, Access::Wrong);
    EXPECT_EQ(v.wait_ms, expected_wait);
    // Its wrong tokens are not heard during its wait (nor counted); another peer is.
    const auto w = gate.check("p", bad, now + v.wait_ms - 1);
    EXPECT_EQ(w.access, Access::Wait);
    EXPECT_EQ(w.wait_ms, 1);
    EXPECT_EQ(gate.check("q", token, now).access, Access::Granted);
    now += v.wait_ms;
    expected_wait = std::min(expected_wait * 2, TokenGate::kMaxDelayMs);
  }
  EXPECT_EQ(expected_wait, TokenGate::kMaxDelayMs);
  EXPECT_EQ(gate.check("p", token, now).access, Access::Granted);
  EXPECT_EQ(gate.check("p", bad, now).wait_ms, TokenGate::kFirstDelayMs) << "count cleared";
}

TEST(TokenGate, TheRightTokenGetsInDuringAWaitOfItsAddressOrOfEveryone) {
  const std::string token(32, 'a');
  const std::string bad(32, 'b');
  TokenGate gate(token);
  // A guesser behind the phone's router, and then so many guessers that
  // the budget of all peers is spent.
  ASSERT_EQ(gate.check("router", bad, 0).access, Access::Wrong);
  ASSERT_EQ(gate.check("router", bad, 1).access, Access::Wait);
  EXPECT_EQ(gate.check("router", token, 2).access, Access::Granted);
  for (int i = 0; i < 100; ++i) gate.check("g" + std::to_string(i), bad, 3);
  EXPECT_EQ(gate.check("other", bad, 4).access, Access::Wait);
  EXPECT_EQ(gate.check("other", token, 4).access, Access::Granted);
  EXPECT_EQ(gate.check("router", token, 4).access, Access::Granted);
}

TEST(TokenGate, AQuietPeerIsForgottenAndManyPeersGuessNoFasterThanTheBudget) {
  const std::string token(32, 'a');
  TokenGate gate(token);
  const std::string bad(32, 'b');
  long long now = 0;
  for (int i = 0; i < 3; ++i) now += gate.check("p", bad, now).wait_ms;
  now += TokenGate::kForgetMs;
  EXPECT_EQ(gate.check("p", bad, now).wait_ms, TokenGate::kFirstDelayMs);

  // More guessing peers than it keeps, each guessing every 10 ms for 10 s:
  // of all their tokens only the budget's are looked at as guesses.
  const long long from = now + 1;
  const std::size_t peers = TokenGate::kMaxPeers + 76;
  int wrong = 0, waits = 0;
  for (long long t = from; t < from + 10'000; t += 10)
    for (std::size_t i = 0; i < peers; i += 7) {
      const auto v = gate.check("peer" + std::to_string((i + t) % peers), bad, t);
      wrong += v.access == Access::Wrong;
      waits += v.access == Access::Wait;
      ASSERT_GT(v.wait_ms, 0);
    }
  EXPECT_LE(wrong, TokenGate::kGuessBurst + 10 * TokenGate::kGuessesPerSecond + 1);
  EXPECT_GT(waits, 100'000);
  EXPECT_EQ(gate.check("peer1", token, from + 10'000).access, Access::Granted);
}

TEST(RateBudget, ABurstAtOnceThenTheRate) {
  RateBudget b(2, 5);  // two a second, five at once
  int taken = 0;
  for (int i = 0; i < 20; ++i) taken += b.take(1000);
  EXPECT_EQ(taken, 5);
  EXPECT_EQ(b.wait_ms(1000), 501);
  EXPECT_FALSE(b.take(1499));
  EXPECT_TRUE(b.take(1500));
  EXPECT_FALSE(b.take(1500));
  // A long quiet fills it to the burst, no further.
  taken = 0;
  for (int i = 0; i < 20; ++i) taken += b.take(100'000);
  EXPECT_EQ(taken, 5);
}

TEST(ConnectionCount, CapsInAllAndPerPeer) {
  ConnectionCount n(5, 3);
  EXPECT_TRUE(n.open("a"));
  EXPECT_TRUE(n.open("a"));
  EXPECT_TRUE(n.open("a"));
  EXPECT_FALSE(n.room_for("a"));
  EXPECT_FALSE(n.open("a")) << "per peer";
  EXPECT_TRUE(n.room_for("b"));
  EXPECT_TRUE(n.open("b"));
  EXPECT_TRUE(n.open("c"));
  EXPECT_TRUE(n.full());
  EXPECT_FALSE(n.room_for("d"));
  EXPECT_FALSE(n.open("d")) << "in all";
  n.close("a");
  EXPECT_TRUE(n.open("d"));
  n.close("x");  // never counted: nothing changes
  EXPECT_EQ(n.total(), 5u);
  for (const char* p : {"a", "a", "b", "c", "d"}) n.close(p);
  EXPECT_EQ(n.total(), 0u);
  // This machine itself: only the cap in all.
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(n.open("127.0.0.1", true));
  EXPECT_FALSE(n.room_for("127.0.0.1", true));
  EXPECT_FALSE(n.open("127.0.0.1", true));
}

}  // namespace
}  // namespace fluvert::web
