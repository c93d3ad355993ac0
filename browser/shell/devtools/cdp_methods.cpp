// The fixed answers of the DevTools server: target info, the browser-level
// methods, discovery bodies, and the events of attaching and of a navigation.
#include <nlohmann/json.hpp>

#include "browser_lib/devtools/cdp_ws.h"
#include "cdp_internal.h"

namespace browser_lib::cdp_ws {

// Shared by all connections. A load adds one and uses the new value in its loader name, so the
// first is "tolvar-loader-1".
std::atomic<std::uint64_t> LOADER_SEQ{0};

Callables engine_callables(engine_bridge::EngineSession& session) {
  Callables callables;
  callables.dispatcher = engine_bridge::EngineSession::cdp_dispatcher(session);
  callables.pause_source = engine_bridge::cdp_pause_source();
  callables.navigator = engine_bridge::EngineSession::cdp_navigator(session);
  return callables;
}

// With the library's default error handler, dump would throw on ill-formed UTF-8. The indent of -1
// keeps the text on one line.
std::string json_string(std::string_view text) {
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The page's one frame has the target's id, "tolvar": automation clients find
// the session of a frame by that equality, as in Chromium, where a page
// target's id is its main frame's id.

std::string target_info(bool attached) {
  return std::string(R"({"targetId":"tolvar","type":"page","title":"Tolvar engine","url":"tolvar://engine","attached":)") +
         (attached ? "true" : "false") + R"(,"canAccessOpener":false,"browserContextId":"default"})";
}

std::string page_ws_url(std::uint16_t port) {
  return "ws://127.0.0.1:" + std::to_string(port) + "/devtools/page/tolvar";
}

// The version and list paths match by prefix, so "/json/list?x" is served too, while the bare
// "/json" must match exactly: "/json/other" gets the error body.
std::string discovery_body(std::string_view path, std::uint16_t port) {
  if (path.starts_with("/json/version"))
    return R"({"Browser":"Tolvar/0.1","Protocol-Version":"1.3","webSocketDebuggerUrl":")" + page_ws_url(port) + "\"}";
  if (path == "/json" || path.starts_with("/json/list"))
    return R"([{"id":"tolvar","type":"page","title":"Tolvar engine","url":"tolvar://engine","webSocketDebuggerUrl":")" +
           page_ws_url(port) + "\"}]";
  return R"({"error":"not found"})";
}

// Splits a Host value into name and port and compares the lower-cased name with three fixed names.
// "LOCALHOST:9222" passes and "localhost.test" does not. A bracketed name keeps its brackets, so
// "[::1]:9222" splits into "[::1]" and ":9222"; without brackets the first colon would split the
// address itself, and "::1" is refused.
bool loopback_host(std::string_view host) {
  std::string_view name = host;
  std::string_view port;
  if (host.starts_with('[')) {
    const auto close = host.find(']');
    if (close == std::string_view::npos) return false;
    name = host.substr(0, close + 1);
    port = host.substr(close + 1);
  } else if (const auto colon = host.find(':'); colon != std::string_view::npos) {
    name = host.substr(0, colon);
    port = host.substr(colon);
  }
  // The port part still carries its colon. A missing port is accepted, but a lone ":" or ":80a"
  // refuses the whole host.
  if (!port.empty() && (port.size() < 2 || port[0] != ':' ||
                        port.find_first_not_of("0123456789", 1) != std::string_view::npos))
    return false;
  std::string lower(name);
  for (auto& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower == "127.0.0.1" || lower == "localhost" || lower == "[::1]";
}

// An empty result means that the method is not answered here, and the caller goes on to its other
// handlers.
std::optional<std::string> browser_surface(std::string_view method) {
  if (method == "Target.getTargets") return "{\"targetInfos\":[" + target_info(false) + "]}";
  if (method == "Browser.getVersion")
    return R"({"protocolVersion":"1.3","product":"Tolvar/0.1","revision":"tolvar","userAgent":"Tolvar/0.1","jsVersion":"tolvar-vm"})";
  if (method == "Target.getBrowserContexts") return R"({"browserContextIds":[]})";
  // Playwright opens its raw protocol sessions through a browser session; its
  // requests are served like every other session's.
  if (method == "Target.attachToBrowserTarget") return R"({"sessionId":"tolvar-browser"})";
  // Automation clients set the download behaviour while connecting; there is
  // nothing to download into, so it is acknowledged.
  if (method == "Target.setRemoteLocations" || method == "Browser.setDownloadBehavior") return "{}";
  return std::nullopt;
}

namespace {

// The suffix lands between the params and the final brace, so it must be empty or begin with a
// comma.
std::string attached_event(std::string_view session, std::string_view suffix = {}) {
  return R"({"method":"Target.attachedToTarget","params":{"sessionId":)" + json_string(session) +
         R"(,"targetInfo":)" + target_info(true) + R"(,"waitingForDebugger":false})" + std::string(suffix) + "}";
}

// A new session id; the first becomes the page session. Called with `state.mutex` held.
std::string open_session(CdpSessionState& state) {
  std::string id = "tolvar-session-" + std::to_string(state.next_session.fetch_add(1));
  // A page session that is already set stays, so later attaches get ids of their own without
  // taking its place.
  if (state.page_session.empty()) state.page_session = id;
  return id;
}

}  // namespace

// Announces the page session at most once: the exchange lets the first call through and turns
// later ones away, also when an explicit attach has set the flag before.
void push_attached(CdpSessionState& state, const QueueSender& queue) {
  if (state.attached.exchange(true)) return;
  std::string id;
  {
    // Covers the choice of the session and ends before the queue is called.
    std::lock_guard guard(state.mutex);
    id = state.page_session.empty() ? open_session(state) : state.page_session;
  }
  queue(attached_event(id));
}

// Opens a new session on each call and announces it each time, unlike push_attached. The suffix
// addresses the event to the session that sent the request, and the returned id goes into the
// reply.
std::string attach_session(CdpSessionState& state, const QueueSender& queue, std::string_view suffix) {
  std::string id;
  {
    std::lock_guard guard(state.mutex);
    id = open_session(state);
  }
  // An attach that opens the page session counts as the connection's attach event.
  state.attached = true;
  queue(attached_event(id, suffix));
  return id;
}

// Before any session is open this falls back to a fixed first id. It takes the mutex itself, so
// callers must not hold it.
std::string page_session_suffix(CdpSessionState& state) {
  std::lock_guard guard(state.mutex);
  return ",\"sessionId\":" + json_string(state.page_session.empty() ? "tolvar-session-1" : state.page_session);
}

namespace {

// An event text without its final brace, closed with the session suffix.
void queue_flat(const QueueSender& queue, std::string event, std::string_view suffix) {
  // Drops the final brace and sets it again after the suffix: {"method":"M","params":{}} with
  // ,"sessionId":"s" becomes {"method":"M","params":{},"sessionId":"s"}. The event must not be
  // empty.
  event.pop_back();
  queue(event + std::string(suffix) + "}");
}

}  // namespace

std::string isolated_context_event(std::uint64_t id, std::string_view world, std::string_view suffix) {
  return R"({"method":"Runtime.executionContextCreated","params":{"context":{"id":)" + std::to_string(id) +
         R"(,"origin":"tolvar://engine","name":)" + json_string(world) +
         R"(,"auxData":{"frameId":"tolvar","isDefault":false,"type":"isolated"}}})" + std::string(suffix) + "}";
}

// Queues the whole event sequence of a load that has already happened. Clients follow a navigation
// by the order of these events, so keep it when adding one.
void push_load_events(std::string_view url, std::string_view loader_id, CdpSessionState& state,
                      const QueueSender& queue) {
  const std::string u = json_string(url);
  const std::string loader(loader_id);
  // Each load gets a new default context id, stored so that later console events name the context
  // announced here.
  const std::uint64_t id = state.take_context_id();
  state.default_context_id = id;
  const std::string suffix = page_session_suffix(state);
  auto lifecycle = [&](std::string_view name) {
    return R"({"method":"Page.lifecycleEvent","params":{"frameId":"tolvar","loaderId":")" + loader +
           R"(","name":")" + std::string(name) + R"(","timestamp":1.0}})";
  };
  queue_flat(queue, R"({"method":"Page.frameStartedLoading","params":{"frameId":"tolvar"}})", suffix);
  queue_flat(queue, lifecycle("init"), suffix);
  // Must precede the new context's event: a client forgets its contexts on this one and would
  // otherwise drop the new context as well.
  queue_flat(queue, R"({"method":"Runtime.executionContextsCleared","params":{}})", suffix);
  queue_flat(queue, R"({"method":"Runtime.executionContextCreated","params":{"context":{"id":)" + std::to_string(id) +
                        R"(,"origin":)" + u + R"(,"name":"","auxData":{"frameId":"tolvar","isDefault":true}}}})", suffix);
  queue_flat(queue, R"({"method":"Page.frameNavigated","params":{"frame":{"id":"tolvar","loaderId":")" + loader +
                        R"(","url":)" + u + R"(,"domainAndRegistry":"","securityOrigin":)" + u +
                        R"(,"mimeType":"text/html","secureContextType":"Secure","crossOriginIsolatedContextType":"NotIsolated","gatedAPIFeatures":[]},"type":"Navigation"}})", suffix);
  queue_flat(queue, R"({"method":"Page.domContentEventFired","params":{"timestamp":1.0}})", suffix);
  queue_flat(queue, R"({"method":"Page.loadEventFired","params":{"timestamp":1.0}})", suffix);
  queue_flat(queue, lifecycle("DOMContentLoaded"), suffix);
  queue_flat(queue, lifecycle("load"), suffix);
  queue_flat(queue, lifecycle("networkAlmostIdle"), suffix);
  queue_flat(queue, lifecycle("networkIdle"), suffix);
  queue_flat(queue, R"({"method":"Page.frameStoppedLoading","params":{"frameId":"tolvar"}})", suffix);
  // Copied under the lock, so the queue is called without holding it.
  std::optional<std::string> world;
  {
    std::lock_guard guard(state.mutex);
    world = state.isolated_world;
  }
  // The clearing event above also ended the isolated world, so it is announced again under a new
  // id after each load.
  if (world) queue(isolated_context_event(state.take_context_id(), *world, suffix));
}

}  // namespace browser_lib::cdp_ws
