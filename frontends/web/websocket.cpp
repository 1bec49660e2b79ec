/*
 * Handles the byte level of a WebSocket connection: the checks and the answer of the opening
 * handshake, then frames in both directions. For the handshake, the Connection header and the
 * client's key are checked, and the accept value is the key with a fixed suffix, hashed with SHA-1
 * and written as base64. Afterwards received bytes collect in a buffer of the caller's, from which
 * frames are cut one per call, while outgoing frames are built as complete strings. Nothing here
 * touches a socket or keeps state between calls.
 */
#include "frontends/web/websocket.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "frontends/web/request.h"

namespace fluvert::web {

namespace {

std::array<std::uint8_t, 20> sha1(std::string_view text) {
  std::uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  std::string m(text);
  const std::uint64_t bits = static_cast<std::uint64_t>(text.size()) * 8;
  // Padding makes the length a multiple of 64, with the last 8 bytes holding the bit count, high
  // byte first. A 24-letter key plus the 36-letter suffix is 60 bytes: the 0x80 makes 61, zeros
  // fill to 120, and the count ends the second block at 128.
  m += static_cast<char>(0x80);
  while (m.size() % 64 != 56) m += '\0';
  for (int i = 7; i >= 0; --i) m += static_cast<char>((bits >> (8 * i)) & 0xff);
  const auto rotl = [](std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); };
  for (std::size_t block = 0; block < m.size(); block += 64) {
    std::uint32_t w[80];
    for (int i = 0; i < 16; ++i) {
      w[i] = 0;
      for (int b = 0; b < 4; ++b)
        w[i] =
            (w[i] << 8) | static_cast<std::uint8_t>(m[block + static_cast<std::size_t>(4 * i + b)]);
    }
    for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
      std::uint32_t f = 0, k = 0;
      if (i < 20) {
        f = (b & c) | (~b & d);
        k = 0x5A827999;
      } else if (i < 40) {
        f = b ^ c ^ d;
        k = 0x6ED9EBA1;
      } else if (i < 60) {
        f = (b & c) | (b & d) | (c & d);
        k = 0x8F1BBCDC;
      } else {
        f = b ^ c ^ d;
        k = 0xCA62C1D6;
      }
      const std::uint32_t t = rotl(a, 5) + f + e + k + w[i];
      e = d;
      d = c;
      c = rotl(b, 30);
      b = a;
      a = t;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
  }
  std::array<std::uint8_t, 20> out{};
  for (int i = 0; i < 20; ++i)
    out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(h[i / 4] >> (24 - 8 * (i % 4)));
  return out;
}

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Three bytes become four letters; a short last group is filled with '='. The 20-byte digest gives
// 28 letters, the last one '='.
std::string base64(const std::uint8_t* p, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; i += 3) {
    const std::uint32_t v = (static_cast<std::uint32_t>(p[i]) << 16) |
                            (i + 1 < n ? static_cast<std::uint32_t>(p[i + 1]) << 8 : 0) |
                            (i + 2 < n ? p[i + 2] : 0);
    out += kBase64[(v >> 18) & 63];
    out += kBase64[(v >> 12) & 63];
    out += i + 1 < n ? kBase64[(v >> 6) & 63] : '=';
    out += i + 2 < n ? kBase64[v & 63] : '=';
  }
  return out;
}

bool base64_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

}  // namespace

std::string websocket_accept(std::string_view key) {
  const auto digest = sha1(std::string(key) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11");
  return base64(digest.data(), digest.size());
}

bool websocket_key_valid(std::string_view key) {
  // 16 bytes: 21 letters, then one that carries only 2 bits, then "==".
  if (key.size() != 24 || key.substr(22) != "==") return false;
  for (std::size_t i = 0; i < 22; ++i)
    if (!base64_letter(key[i])) return false;
  // The last letter's low four bits must be zero, as no key byte uses them: only A, Q, g and w (0,
  // 16, 32, 48) pass.
  const char* last = std::char_traits<char>::find(kBase64, 64, key[21]);
  return last && (last - kBase64) % 16 == 0;
}

// The header is a comma-separated list, so "keep-alive, Upgrade" counts; letter case and blanks
// around an entry do not matter.
bool connection_upgrades(std::string_view header) {
  while (!header.empty()) {
    const auto comma = header.find(',');
    std::string_view token = header.substr(0, comma);
    while (!token.empty() && (token.front() == ' ' || token.front() == '\t'))
      token.remove_prefix(1);
    while (!token.empty() && (token.back() == ' ' || token.back() == '\t')) token.remove_suffix(1);
    constexpr std::string_view kUpgrade = "upgrade";
    if (token.size() == kUpgrade.size() &&
        std::equal(token.begin(), token.end(), kUpgrade.begin(),
                   [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a + 32 : a) == b; }))
      return true;
    if (comma == std::string_view::npos) break;
    header.remove_prefix(comma + 1);
  }
  return false;
}

// Takes at most one frame from the front of buffer. On More, buffer and out are unchanged, so the
// caller appends what arrives and calls again; after a Frame, another may already be waiting.
// close_code has a meaning only with Error.
FrameRead take_client_frame(std::string& buffer, std::size_t max_payload, ClientFrame& out,
                            int& close_code) {
  close_code = kCloseProtocolError;
  if (buffer.size() < 2) return FrameRead::More;
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(buffer[i]); };
  const bool fin = (byte(0) & 0x80) != 0;
  const int opcode = byte(0) & 0x0f;
  if ((byte(0) & 0x70) != 0) return FrameRead::Error;  // no extension was agreed
  const bool known = opcode == kOpContinuation || opcode == kOpText || opcode == kOpBinary ||
                     opcode == kOpClose || opcode == kOpPing || opcode == kOpPong;
  if (!known) return FrameRead::Error;
  if ((byte(1) & 0x80) == 0) return FrameRead::Error;  // a client masks every frame
  std::uint64_t length = byte(1) & 0x7f;
  std::size_t head = 2;
  if (length == 126) {
    head = 4;
  } else if (length == 127) {
    head = 10;
  }
  const bool control = opcode >= kOpClose;
  // Control frames may not be split or use the longer length forms, so 126 and 127 are refused
  // before their length bytes are read.
  if (control && (!fin || length > 125)) return FrameRead::Error;
  if (buffer.size() < head) return FrameRead::More;
  if (head > 2) {
    length = 0;
    for (std::size_t i = 2; i < head; ++i) length = (length << 8) | byte(i);
    if (head == 10 && (length >> 63) != 0) return FrameRead::Error;
  }
  // Checked before waiting for the payload, so an oversized frame is refused from its header alone
  // and is never buffered whole.
  if (length > max_payload) {
    close_code = kCloseTooBig;
    return FrameRead::Error;
  }
  // The 4 is the mask key, between header and payload. A 300-byte payload has length bytes 0x01
  // 0x2c, a header of 4, and 308 bytes in all.
  const std::size_t whole = head + 4 + static_cast<std::size_t>(length);
  if (buffer.size() < whole) return FrameRead::More;
  out.opcode = opcode;
  out.fin = fin;
  out.payload.assign(buffer, head + 4, static_cast<std::size_t>(length));
  for (std::size_t i = 0; i < out.payload.size(); ++i)
    out.payload[i] =
        static_cast<char>(static_cast<std::uint8_t>(out.payload[i]) ^ byte(head + i % 4));
  buffer.erase(0, whole);
  return FrameRead::Frame;
}

// Builds a single final frame, unmasked as a server must send it, with the shortest length form
// that fits: 125 takes one byte, 126 takes three.
std::string websocket_frame(int opcode, std::string_view payload) {
  std::string frame;
  const std::uint64_t n = payload.size();
  frame.reserve(payload.size() + 10);
  frame.push_back(static_cast<char>(0x80 | opcode));
  int length_bytes = 0;
  if (n < 126) {
    frame.push_back(static_cast<char>(n));
  } else if (n <= 0xffff) {
    frame.push_back(static_cast<char>(126));
    length_bytes = 2;
  } else {
    frame.push_back(static_cast<char>(127));
    length_bytes = 8;
  }
  for (int i = length_bytes - 1; i >= 0; --i)
    frame.push_back(static_cast<char>((n >> (8 * i)) & 0xff));
  frame.append(payload);
  return frame;
}

std::string websocket_close_frame(int code, std::string_view reason) {
  std::string payload;
  // The code goes first, high byte first: 1000 is sent as 0x03 0xe8. A control payload holds at
  // most 125 bytes, which leaves 123 for the reason.
  payload += static_cast<char>((code >> 8) & 0xff);
  payload += static_cast<char>(code & 0xff);
  payload += close_reason(reason);
  return websocket_frame(kOpClose, payload);
}

}  // namespace fluvert::web
