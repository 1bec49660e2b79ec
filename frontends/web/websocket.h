// The server's side of a WebSocket connection, without Qt: the answer to a
// page's handshake, the frames a page sends (masked, as every client must
// mask them) and the frames the server sends besides its text messages
// (a pong, a close).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace fluvert::web {

// Sec-WebSocket-Accept for a client's Sec-WebSocket-Key: the base64 of the
// SHA-1 of the key and the protocol's own GUID.
std::string websocket_accept(std::string_view key);

// A key as a client must send it: 16 bytes in base64, 24 characters.
bool websocket_key_valid(std::string_view key);

// Whether a Connection header names "upgrade" among its tokens (in any case).
bool connection_upgrades(std::string_view header);

inline constexpr int kOpContinuation = 0x0;
inline constexpr int kOpText = 0x1;
inline constexpr int kOpBinary = 0x2;
inline constexpr int kOpClose = 0x8;
inline constexpr int kOpPing = 0x9;
inline constexpr int kOpPong = 0xA;

inline constexpr int kCloseNormal = 1000;
inline constexpr int kCloseProtocolError = 1002;
inline constexpr int kClosePolicyViolated = 1008;
inline constexpr int kCloseTooBig = 1009;

struct ClientFrame {
  int opcode = 0;
  bool fin = false;
  std::string payload;  // unmasked
};

enum class FrameRead { More, Frame, Error };

// Takes the first whole frame off the front of buffer. More: the frame is
// not all there yet (nothing taken). Error: the client broke the protocol
// (an unmasked frame, reserved bits or opcodes, a control frame that is
// long or cut in pieces) or sent more than max_payload in a frame;
// close_code says which (kCloseProtocolError, kCloseTooBig).
FrameRead take_client_frame(std::string& buffer, std::size_t max_payload, ClientFrame& out,
                            int& close_code);

// A frame as the server sends it: whole (FIN) and unmasked.
std::string websocket_frame(int opcode, std::string_view payload);

// A close frame with its code and, cut to what a control frame holds
// without splitting a letter, its reason.
std::string websocket_close_frame(int code, std::string_view reason);

}  // namespace fluvert::web
