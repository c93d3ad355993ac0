#pragma once
// The DevTools protocol server on the loopback interface: HTTP discovery,
// WebSocket sessions and the protocol methods the server answers itself. It
// shows one target, the engine page, and forwards every other method to the
// page's own protocol dispatcher through the engine bridge.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "browser_lib/engine/engine_bridge.h"

namespace browser_lib::cdp_ws {

// The state of one WebSocket connection.
struct CdpSessionState {
  std::mutex mutex;
  std::optional<std::string> isolated_world;  // guarded by `mutex`
  std::atomic<std::uint64_t> next_context_id{1};
  std::atomic<std::uint64_t> default_context_id{0};
  std::atomic<bool> attached{false};
  // Each attach opens a session with an id of its own ("tolvar-session-<n>");
  // the page's events go to the first one, the page session.
  std::atomic<std::uint64_t> next_session{1};
  std::string page_session;  // guarded by `mutex`; empty until the first attach

  // A new execution context id: the counter's value, then the counter advances.
  std::uint64_t take_context_id() { return next_context_id.fetch_add(1); }
};

// Successful navigations since start, over every connection.
extern std::atomic<std::uint64_t> LOADER_SEQ;

// The sending end of a connection's outgoing queue: queues one text message;
// false once the session has ended (the message is dropped).
using QueueSender = std::function<bool(std::string message)>;

// Queues Target.attachedToTarget for the page session, at most once per connection.
void push_attached(CdpSessionState& state, const QueueSender& queue);
// Opens a new session on the page (the page session when none is open yet),
// queues its Target.attachedToTarget (on the session the request came on, whose
// `,"sessionId":...` text is `suffix`) and gives its id.
std::string attach_session(CdpSessionState& state, const QueueSender& queue, std::string_view suffix);
// The `,"sessionId":"..."` text of the page session.
std::string page_session_suffix(CdpSessionState& state);
// Queues the fixed page-load events of one navigation (and the isolated world again).
void push_load_events(std::string_view url, std::string_view loader_id, CdpSessionState& state,
                      const QueueSender& queue);
// The result of a browser-level method, or nothing when `method` is none of them.
std::optional<std::string> browser_surface(std::string_view method);
// The discovery JSON for a request path, with the listener's port in its URLs.
std::string discovery_body(std::string_view path, std::uint16_t port);

// Whether a Host header value names the loopback host (127.0.0.1, localhost or
// [::1], with any port).
bool loopback_host(std::string_view host);

// What each connection reaches the engine through.
struct Callables {
  engine_bridge::CdpDispatcher dispatcher;
  engine_bridge::CdpPauseSource pause_source;
  engine_bridge::CdpNavigator navigator;
};

// The engine's callables, made in this order: dispatcher, pause source, navigator.
Callables engine_callables(engine_bridge::EngineSession& session);

inline constexpr std::size_t MAX_CONNECTIONS = 32;
inline constexpr std::size_t MAX_QUEUED_BYTES = std::size_t{64} << 20;

// The start task: binds 127.0.0.1:`port` (0 picks a free port) and serves on
// the server's own thread from then on. Writes the transport line, or the
// bind-failure line, to standard error; gives the bound port or the error.
std::expected<std::uint16_t, std::string> start(std::uint16_t port, Callables callables);

}  // namespace browser_lib::cdp_ws
