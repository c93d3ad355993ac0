#pragma once
// A small blocking WebSocket client (RFC 6455, version 13) for text messages:
// one opening handshake, unfragmented text messages both ways, the server's
// close frame. One thread uses a connection at a time.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core_url/url.h"

namespace core_net::websocket {

// The largest frame (and so message) a connection accepts; a longer one reports
// closed without being buffered.
inline constexpr std::uint64_t MAX_MESSAGE = 64ull << 20;
inline constexpr std::size_t MAX_HANDSHAKE = 8192;
inline constexpr std::size_t READ_SIZE = 4096;
inline constexpr std::chrono::seconds IO_TIMEOUT{10};

struct IoError {
  int code = 0;  // errno, or 0 for an error without one
  std::string text;
};

// The byte stream under a connection.
class ReadWrite {
 public:
  virtual ~ReadWrite() = default;
  // Bytes read, 0 at the end of the stream.
  virtual std::expected<std::size_t, IoError> read(std::uint8_t* into, std::size_t size) = 0;
  virtual std::expected<void, IoError> write_all(std::span<const std::uint8_t> bytes) = 0;
};

struct NoMessage {};
// The connection is over. `clean` is true when the peer sent a close frame;
// `code` is the status code that frame carried (RFC 6455 section 7.1.5), none
// when its body was empty or the connection ended without a close frame.
struct Closed {
  std::optional<std::uint16_t> code;
  bool clean = false;
};
// A text message, no message yet (the read timed out), or closed.
using PollResult = std::variant<std::string, NoMessage, Closed>;

class WsConn {
 public:
  // The opening handshake carries `Origin` when one is given (RFC 6455 section
  // 4.1, item 8); an origin with CR, LF or NUL is refused before connecting.
  static std::expected<WsConn, std::string> connect(const core_url::Url& url,
                                                    std::optional<std::string_view> origin = std::nullopt);

  PollResult poll_text();
  std::expected<void, std::string> send_text(std::string_view text);
  // Sends one masked close frame carrying `code` (RFC 6455 section 5.5.1);
  // the socket stays open until the connection is dropped. Error "ws send: {}".
  std::expected<void, std::string> send_close(std::uint16_t code);
  void set_poll_timeout(std::uint64_t seconds, std::uint32_t nanoseconds);

  WsConn(WsConn&& other) noexcept;
  WsConn& operator=(WsConn&&) = delete;
  WsConn(const WsConn&) = delete;
  ~WsConn();

  // A connection over an already open stream (after the handshake); for tests.
  WsConn(std::unique_ptr<ReadWrite> stream, int timeout_socket);

 private:
  std::vector<std::uint8_t> buf;
  std::unique_ptr<ReadWrite> stream;
  int timeout_socket = -1;
};

// The Sec-WebSocket-Accept value for a key (RFC 6455 section 4.2.2).
std::string accept_value(std::string_view key);

struct FrameHead {
  std::uint8_t opcode = 0;
  std::size_t header_size = 0;
  std::uint64_t length = 0;
  bool masked = false;
};
struct Incomplete {};
struct TooLarge {};
// The head of the frame at the front of `bytes`.
std::variant<FrameHead, Incomplete, TooLarge> read_frame_head(std::span<const std::uint8_t> bytes);

// One client frame: FIN and text opcode, masked with `key`.
std::vector<std::uint8_t> text_frame(std::string_view text, const std::uint8_t (&key)[4]);
// One client close frame with a two-byte status code, masked with `key`.
std::vector<std::uint8_t> close_frame(std::uint16_t code, const std::uint8_t (&key)[4]);

}  // namespace core_net::websocket
