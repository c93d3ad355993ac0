#pragma once
// A small blocking WebSocket client (RFC 6455, version 13): one opening
// handshake, text and binary messages both ways (fragmented ones reassembled),
// pings answered, and the closing handshake started by either side. A peer
// that breaks the protocol fails the connection with the status code the RFC
// names (1002, 1007 for text that is not UTF-8, 1009 for a message too large).
// One thread uses a connection at a time.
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

// The largest message (all its fragments) a connection accepts; a longer one
// fails the connection with 1009 without being buffered.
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
// when its body was empty or the connection ended without a close frame, and
// `reason` the UTF-8 text after the code (section 7.1.6), empty when none.
// `failure` is set when this client failed the connection because the peer
// broke the protocol; `code` is then the status code of the close frame this
// client sent (1002, 1007 or 1009).
struct Closed {
  std::optional<std::uint16_t> code;
  bool clean = false;
  std::string failure;
  std::string reason;
};
struct Binary {
  std::vector<std::uint8_t> data;
};
// A text message, no message yet (the read timed out), closed, or a binary message.
using PollResult = std::variant<std::string, NoMessage, Closed, Binary>;

inline constexpr std::uint16_t CODE_PROTOCOL_ERROR = 1002;
inline constexpr std::uint16_t CODE_INVALID_DATA = 1007;
inline constexpr std::uint16_t CODE_TOO_BIG = 1009;
// The longest close reason, in bytes: a close frame's payload holds at most 125.
inline constexpr std::size_t MAX_CLOSE_REASON = 123;

class WsConn {
 public:
  // The opening handshake carries `Origin` when one is given (RFC 6455 section
  // 4.1, item 8); an origin with CR, LF or NUL is refused before connecting.
  static std::expected<WsConn, std::string> connect(const core_url::Url& url,
                                                    std::optional<std::string_view> origin = std::nullopt);

  // The next message. Pings are answered with pongs on the way; the peer's
  // close frame is answered with one echoing its code (unless this side sent
  // its own close first), then closed is reported.
  PollResult poll_text();
  std::expected<void, std::string> send_text(std::string_view text);
  std::expected<void, std::string> send_binary(std::span<const std::uint8_t> data);
  // Sends one masked close frame carrying `code` and `reason` (RFC 6455
  // section 5.5.1), or an empty body when there is no code (the reason is
  // then not sent); the socket stays open until the connection is dropped.
  // Error "ws send: {}" (also for a reason over MAX_CLOSE_REASON bytes).
  // Nothing is sent once a close frame has gone out.
  std::expected<void, std::string> send_close(std::optional<std::uint16_t> code, std::string_view reason = {});
  void set_poll_timeout(std::uint64_t seconds, std::uint32_t nanoseconds);

  WsConn(WsConn&& other) noexcept;
  WsConn& operator=(WsConn&&) = delete;
  WsConn(const WsConn&) = delete;
  ~WsConn();

  // A connection over an already open stream (after the handshake); for tests.
  WsConn(std::unique_ptr<ReadWrite> stream, int timeout_socket);

 private:
  std::expected<void, std::string> send_frame(std::uint8_t opcode, std::span<const std::uint8_t> payload);
  Closed fail(std::uint16_t code, std::string why);
  PollResult on_close_frame(std::span<const std::uint8_t> payload);

  std::vector<std::uint8_t> buf;
  std::unique_ptr<ReadWrite> stream;
  int timeout_socket = -1;
  // The message being assembled from fragments, and its opcode (0: none).
  std::vector<std::uint8_t> message;
  std::uint8_t message_opcode = 0;
  bool close_sent = false;
};

// The Sec-WebSocket-Accept value for a key (RFC 6455 section 4.2.2).
std::string accept_value(std::string_view key);

struct FrameHead {
  std::uint8_t opcode = 0;
  bool fin = true;
  std::uint8_t reserved = 0;  // the RSV1-3 bits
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
// One client frame of any opcode with FIN set, masked with `key`.
std::vector<std::uint8_t> client_frame(std::uint8_t opcode, std::span<const std::uint8_t> payload,
                                       const std::uint8_t (&key)[4]);
// One client close frame with a two-byte status code, masked with `key`.
std::vector<std::uint8_t> close_frame(std::uint16_t code, const std::uint8_t (&key)[4]);

}  // namespace core_net::websocket
