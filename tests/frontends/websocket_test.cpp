// The server's side of the WebSocket protocol: the handshake's answer, the
// frames a page sends, taken whole or refused with the reason, and the
// frames the server sends.
#include "frontends/web/websocket.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace fluvert::web {
namespace {

TEST(WebSocketHandshake, AnswersTheKeyAndTellsAGoodKeyAndAnUpgradeFromBadOnes) {
  // The example of RFC 6455.
  EXPECT_EQ(websocket_accept("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  EXPECT_TRUE(websocket_key_valid("dGhlIHNhbXBsZSBub25jZQ=="));
  for (const char* bad :
       {"", "dGhlIHNhbXBsZSBub25jZQ=", "dGhlIHNhbXBsZSBub25jZQ===", "dGhlIHNhbXBsZSBub25jZR==",
        "dGhlIHNhbXBsZSBub25j*Q==", "dGhlIHNhbXBsZSBub25jZQ=A"})
    EXPECT_FALSE(websocket_key_valid(bad)) << bad;
  for (const char* yes : {"Upgrade", "keep-alive, Upgrade", "keep-alive,upgrade ", "UPGRADE"})
    EXPECT_TRUE(connection_upgrades(yes)) << yes;
  for (const char* no : {"", "keep-alive", "upgrades", "up grade"})
    EXPECT_FALSE(connection_upgrades(no)) << no;
}

// A frame as a client sends it: masked with the key 1 2 3 4.
std::string client_frame(int first_byte, const std::string& payload, bool masked = true) {
  std::string f(1, static_cast<char>(first_byte));
  const std::uint64_t n = payload.size();
  const char mask_bit = masked ? static_cast<char>(0x80) : 0;
  if (n < 126) {
    f += static_cast<char>(mask_bit | static_cast<char>(n));
  } else if (n <= 0xffff) {
    f += static_cast<char>(mask_bit | 126);
    f += static_cast<char>(n >> 8);
    f += static_cast<char>(n & 0xff);
  } else {
    f += static_cast<char>(mask_bit | 127);
    for (int i = 7; i >= 0; --i) f += static_cast<char>((n >> (8 * i)) & 0xff);
  }
  const char key[4] = {1, 2, 3, 4};
  if (masked) f.append(key, 4);
  for (std::size_t i = 0; i < payload.size(); ++i)
    f += masked ? static_cast<char>(payload[i] ^ key[i % 4]) : payload[i];
  return f;
}

TEST(WebSocketFrames, TakesWholeFramesInOrderAndWaitsForTheRest) {
  const std::string long_text(300, 'x');
  std::string all = client_frame(0x81, "привет") + client_frame(0x89, "") +
                    client_frame(0x81, long_text) + client_frame(0x88, "\x03\xe8");
  std::string buffer;
  std::vector<std::pair<int, std::string>> taken;
  ClientFrame f;
  int code = 0;
  // A byte at a time: nothing is taken before a frame is whole.
  for (char c : all) {
    buffer += c;
    const FrameRead r = take_client_frame(buffer, 1024, f, code);
    ASSERT_NE(r, FrameRead::Error);
    if (r == FrameRead::Frame) {
      EXPECT_TRUE(f.fin);
      taken.emplace_back(f.opcode, f.payload);
    }
  }
  EXPECT_TRUE(buffer.empty());
  EXPECT_EQ(taken,
            (std::vector<std::pair<int, std::string>>{
                {kOpText, "привет"}, {kOpPing, ""}, {kOpText, long_text}, {kOpClose, "\x03\xe8"}}));
}

TEST(WebSocketFrames, RefusesWhatBreaksTheProtocolOrIsTooBig) {
  struct Case {
    const char* name;
    std::string frame;
    int code;
  } cases[] = {
      {"unmasked", client_frame(0x81, "hi", false), kCloseProtocolError},
      {"a reserved bit", client_frame(0xC1, "hi"), kCloseProtocolError},
      {"an unknown opcode", client_frame(0x83, "hi"), kCloseProtocolError},
      {"a long ping", client_frame(0x89, std::string(126, 'p')), kCloseProtocolError},
      {"a ping in pieces", client_frame(0x09, "p"), kCloseProtocolError},
      {"past the limit", client_frame(0x81, std::string(1025, 'x')), kCloseTooBig},
      {"a 64-bit length", client_frame(0x82, std::string(70000, 'x')), kCloseTooBig},
  };
  for (const Case& c : cases) {
    // The head alone tells: the rest of the frame is not waited for.
    std::string buffer = c.frame.substr(0, 14);
    ClientFrame f;
    int code = 0;
    EXPECT_EQ(take_client_frame(buffer, 1024, f, code), FrameRead::Error) << c.name;
    EXPECT_EQ(code, c.code) << c.name;
  }
}

TEST(WebSocketFrames, TheServersFramesAreWholeUnmaskedAndACloseReasonIsCutBeforeALetter) {
  EXPECT_EQ(websocket_frame(kOpPong, "ab"), std::string("\x8a\x02"
                                                        "ab",
                                                        4));
  const std::string big = websocket_frame(kOpText, std::string(70000, 'x'));
  EXPECT_EQ(big.substr(0, 10), std::string("\x81\x7f\0\0\0\0\0\x01\x11\x70", 10));
  std::string reason;
  for (int i = 0; i < 70; ++i) reason += "ы";  // two bytes each
  const std::string close = websocket_close_frame(kClosePolicyViolated, reason);
  ASSERT_GE(close.size(), 4u);
  EXPECT_EQ(static_cast<unsigned char>(close[0]), 0x88);
  const std::size_t length = static_cast<unsigned char>(close[1]);
  EXPECT_LE(length, 125u);
  EXPECT_EQ(close.substr(2, 2), "\x03\xf0");
  EXPECT_EQ(close.size(), 2 + length);
  EXPECT_EQ((length - 2) % 2, 0u) << "no letter cut in two";
}

}  // namespace
}  // namespace fluvert::web
