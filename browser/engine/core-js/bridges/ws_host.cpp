// The WebSocket host bridge: the page thread's table of connections and the
// body of a connection thread.
#include "core_js/bridges/ws_host.h"

#include "bridge_threads.h"

#include <atomic>
#include <chrono>
#include <unordered_map>
#include <variant>

#include "core_net/websocket.h"
#include "core_url/url.h"

namespace core_js::ws_host {

namespace {

struct Table {
  std::unordered_map<std::uint64_t, Conn> CONNS;
  std::uint64_t NEXT_ID = 1;
};

Table& table() {
  thread_local Table TABLE;
  return TABLE;
}

WsEvt error_event(std::string text) { return WsEvt{WsEvt::Kind::Error, std::move(text)}; }
WsEvt close_event(std::uint16_t code, bool clean, std::string reason = {}) {
  return WsEvt{WsEvt::Kind::Close, std::move(reason), code, clean};
}

// WebSockets standard: the close code and reason are those of the peer's
// Close frame; a failed or dropped connection gives 1006 and no reason.
WsEvt close_event_of(const core_net::websocket::Closed& closed) {
  if (!closed.clean || !closed.failure.empty()) return close_event(CODE_ABNORMAL, false);
  return close_event(closed.code.value_or(CODE_NO_STATUS), true, closed.reason);
}

// After our Close frame: the peer's answering Close within CLOSE_WAIT_MS gives
// a clean close with its code; messages still arriving are dropped.
WsEvt await_peer_close(core_net::websocket::WsConn& conn) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(CLOSE_WAIT_MS);
  while (std::chrono::steady_clock::now() < deadline) {
    const auto polled = conn.poll_text();
    if (const auto* closed = std::get_if<core_net::websocket::Closed>(&polled)) return close_event_of(*closed);
  }
  return close_event(CODE_ABNORMAL, false);
}

std::atomic<std::size_t> RUNNING{0};

}  // namespace

std::size_t running_threads() { return RUNNING.load(); }

void run(std::string url, std::optional<std::string> origin, core_base::Receiver<WsCmd> commands,
         core_base::Sender<WsEvt> events) {
  const auto parsed = core_url::Url::parse(url);
  if (!parsed) {
    (void)events.send(error_event("invalid url: " + url));
    (void)events.send(close_event(CODE_ABNORMAL, false));
    return;
  }
  auto connected = core_net::websocket::WsConn::connect(*parsed, origin);
  if (!connected) {
    (void)events.send(error_event(connected.error()));
    (void)events.send(close_event(CODE_ABNORMAL, false));
    return;
  }
  core_net::websocket::WsConn& conn = *connected;
  conn.set_poll_timeout(0, READ_SLICE_MS * 1'000'000u);
  if (!events.send(WsEvt{WsEvt::Kind::Open, {}, CODE_ABNORMAL, false})) return;
  while (true) {
    // Every queued command goes out before the next wait for input.
    auto command = commands.try_recv();
    if (command) {
      if (command->kind == WsCmd::Kind::Close) {
        if (!conn.send_close(command->code, command->text)) {
          (void)events.send(close_event(CODE_ABNORMAL, false));
          return;
        }
        (void)events.send(await_peer_close(conn));
        return;
      }
      const auto sent = command->binary
                            ? conn.send_binary(std::span(reinterpret_cast<const std::uint8_t*>(command->text.data()),
                                                         command->text.size()))
                            : conn.send_text(command->text);
      if (!sent) {
        (void)events.send(close_event(CODE_ABNORMAL, false));
        return;
      }
      continue;
    }
    if (command.error() == core_base::RecvError::Disconnected) return;
    auto polled = conn.poll_text();
    if (auto* text = std::get_if<std::string>(&polled)) {
      if (!events.send(WsEvt{WsEvt::Kind::Message, std::move(*text)})) return;
      continue;
    }
    if (auto* binary = std::get_if<core_net::websocket::Binary>(&polled)) {
      WsEvt message{WsEvt::Kind::Message, std::string(binary->data.begin(), binary->data.end())};
      message.binary = true;
      if (!events.send(std::move(message))) return;
      continue;
    }
    if (const auto* closed = std::get_if<core_net::websocket::Closed>(&polled)) {
      // The connection answered the peer's Close itself (RFC 6455 section
      // 5.5.1); a connection failed for a protocol error reports an error
      // first (WebSockets standard, "fail the WebSocket connection").
      if (!closed->failure.empty()) (void)events.send(error_event(closed->failure));
      (void)events.send(close_event_of(*closed));
      return;
    }
  }
}

std::uint64_t open_refused(std::string why) {
  Table& t = table();
  const std::uint64_t id = t.NEXT_ID++;
  auto [command_sender, command_receiver] = core_base::channel<WsCmd>();
  auto [event_sender, event_receiver] = core_base::channel<WsEvt>();
  (void)event_sender.send(error_event(std::move(why)));
  (void)event_sender.send(close_event(CODE_ABNORMAL, false));
  t.CONNS.emplace(id, Conn{std::move(command_sender), std::move(event_receiver)});
  return id;
}

std::uint64_t open(std::string_view url, std::optional<std::string> origin) {
  Table& t = table();
  const std::uint64_t id = t.NEXT_ID++;
  auto [command_sender, command_receiver] = core_base::channel<WsCmd>();
  auto [event_sender, event_receiver] = core_base::channel<WsEvt>();
  // Refused (too many connections, or no thread): Error then Close, through the
  // same channel, so the table stays the one place that knows the id.
  auto refuse = [&](std::string why) {
    (void)event_sender.send(error_event(std::move(why)));
    (void)event_sender.send(close_event(CODE_ABNORMAL, false));
  };
  if (t.CONNS.size() >= MAX_CONNECTIONS) {
    refuse("too many WebSocket connections (at most " + std::to_string(MAX_CONNECTIONS) + ")");
  } else {
    auto body = [text = std::string(url), origin = std::move(origin), commands = std::move(command_receiver),
                 events = event_sender]() mutable {
      run(std::move(text), std::move(origin), std::move(commands), std::move(events));
    };
    if (auto refused = bridge_threads::start_counted(RUNNING, std::move(body))) refuse("cannot start a WebSocket thread: " + *refused);
  }
  t.CONNS.emplace(id, Conn{std::move(command_sender), std::move(event_receiver)});
  return id;
}

void send(std::uint64_t id, std::string_view text, bool binary) {
  auto& conns = table().CONNS;
  if (auto it = conns.find(id); it != conns.end()) {
    (void)it->second.commands.send(WsCmd{WsCmd::Kind::Send, std::string(text), 1000, binary});
  }
}

void close(std::uint64_t id, std::optional<std::uint16_t> code, std::string reason) {
  auto& conns = table().CONNS;
  if (auto it = conns.find(id); it != conns.end()) {
    (void)it->second.commands.send(WsCmd{WsCmd::Kind::Close, std::move(reason), code});
  }
}

void forget(std::uint64_t id) { table().CONNS.erase(id); }

void close_all() {
  auto& conns = table().CONNS;
  for (auto& [id, conn] : conns) (void)conn.commands.send(WsCmd{WsCmd::Kind::Close, {}, 1000});
  conns.clear();
}

std::optional<std::pair<std::uint64_t, WsEvt>> next_event() {
  for (auto& [id, conn] : table().CONNS) {
    if (auto event = conn.events.try_recv()) return std::pair{id, std::move(*event)};
  }
  return std::nullopt;
}

std::size_t connection_count() { return table().CONNS.size(); }

}  // namespace core_js::ws_host
