#pragma once
// The WebSocket host bridge: each script-level WebSocket is served by a thread
// of its own that owns the network connection. Commands (send a text, close)
// go to it over one channel, events (open, message, error, close) come back over
// another, which the page's event loop polls without blocking.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core_base/channel.h"

namespace core_js::ws_host {

// The most connections one page thread keeps; a further `open` reports Error
// then Close without starting a thread.
inline constexpr std::size_t MAX_CONNECTIONS = 256;
// The read slice of a connection thread.
inline constexpr std::uint32_t READ_SLICE_MS = 150;
// How long a connection thread waits for the peer's Close after sending its own.
inline constexpr std::uint32_t CLOSE_WAIT_MS = 1000;

// RFC 6455 section 7.4.1: no status code received, closed abnormally.
inline constexpr std::uint16_t CODE_NO_STATUS = 1005;
inline constexpr std::uint16_t CODE_ABNORMAL = 1006;

struct WsCmd {
  enum class Kind : std::uint8_t { Send, Close };
  Kind kind = Kind::Send;
  std::string text;          // Send: the message (its bytes when `binary`); Close: the reason
  std::optional<std::uint16_t> code = 1000;  // Close: the status code of the Close frame (none: an empty body)
  bool binary = false;       // Send: a binary message
};

struct WsEvt {
  enum class Kind : std::uint8_t { Open, Message, Error, Close };
  Kind kind = Kind::Open;
  // Message: the message (its bytes when `binary`); Error: why opening or the
  // connection failed; Close: the reason the peer's Close frame gave.
  std::string text;
  // Close: the peer's status code (1005 when its Close frame had none), or 1006
  // with `clean` false when the connection failed or dropped.
  std::uint16_t code = CODE_ABNORMAL;
  bool clean = false;
  bool binary = false;  // Message: a binary message
};

struct Conn {
  core_base::Sender<WsCmd> commands;
  core_base::Receiver<WsEvt> events;
};

// Starts a connection thread for the URL text (not resolved) and returns its id.
// The handshake carries `origin` as its Origin header when one is given.
std::uint64_t open(std::string_view url, std::optional<std::string> origin = std::nullopt);
// Registers a connection that never connects: its only events are Error (the
// text) and Close, delivered like those of any other connection.
std::uint64_t open_refused(std::string why);
// Queue a text, a binary message (`binary`: `text` holds its bytes) or a close
// for the connection; nothing when the id is unknown.
void send(std::uint64_t id, std::string_view text, bool binary = false);
// A close carries `code` and `reason` (checked by the caller: 1000 or
// 3000-4999, at most 123 bytes), or no body at all when `code` is nothing.
void close(std::uint64_t id, std::optional<std::uint16_t> code = 1000, std::string reason = {});
// Drops the page's ends of a connection.
void forget(std::uint64_t id);
// Tells every connection to close and forgets them all (a new page loads).
void close_all();
// At most one waiting event with its connection id; never blocks.
std::optional<std::pair<std::uint64_t, WsEvt>> next_event();
// The connections this thread holds.
std::size_t connection_count();

// Threads of this bridge (all page threads of the process) that have not
// ended yet; tests wait for it to reach 0.
std::size_t running_threads();

// The body of a connection thread.
void run(std::string url, std::optional<std::string> origin, core_base::Receiver<WsCmd> commands,
         core_base::Sender<WsEvt> events);

}  // namespace core_js::ws_host
