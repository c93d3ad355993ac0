// The DevTools server's transport on Boost.Beast: the listener, the first look
// at each connection, the discovery answers, the WebSocket sessions with their
// single writer and pause watcher, and the protocol requests. Everything runs
// as coroutines on the server's own io_context, served by one thread; the
// blocking engine calls run on the runtime's blocking pool.
#include <utility>  // before Asio: its awaitable.hpp uses std::exchange

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <deque>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "browser_lib/devtools/cdp_ws.h"
#include "browser_lib/runtime/runtime.h"
#include "cdp_internal.h"
#include "core_base/utf8.h"
#include "core_js/interp/debugger.h"

namespace browser_lib::cdp_ws {

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using net::awaitable;
using net::use_awaitable;
using error_code = boost::system::error_code;
using WebSocket = websocket::stream<tcp::socket>;

// Bounds the peek that tells WebSocket clients from plain HTTP ones: the upgrade header must lie
// within these bytes to be noticed.
constexpr std::size_t FIRST_LOOK_BYTES = 2048;
// Bounds the request head on both paths: the discovery loop stops reading there, and the WebSocket
// parser fails beyond it.
constexpr std::size_t MAX_HEAD_BYTES = 8192;
// The time between two looks at the engine's pause state, so an event can come this much late, and
// a shorter pause can pass without one.
constexpr auto PAUSE_PERIOD = std::chrono::milliseconds(150);
constexpr auto ACCEPT_BACKOFF = std::chrono::milliseconds(50);

// ---- The server's own io_context --------------------------------------------------

net::io_context& server_context() {
  // Created on the first call and kept for the life of the process, because the detached thread
  // goes on using it. The hint 1 tells Asio that one thread runs it, which is also why session
  // state on this thread needs no lock between coroutine steps.
  static net::io_context* context = [] {
    auto* io = new net::io_context(1);
    std::thread([io] {
      // Keeps run() from returning while there is no work; without it the thread could end before
      // the first listener is spawned.
      auto guard = net::make_work_guard(*io);
      // Asio allows run() to be called again after an exception without a restart, so the loop
      // simply goes on with the remaining handlers.
      for (;;) {
        try {
          io->run();
          return;
        } catch (...) {
          // A fault inside one connection's coroutine ends only that connection.
        }
      }
    }).detach();
    return io;
  }();
  return *context;
}

// Raised by the accept loop and lowered by the slot's destructor; compared with MAX_CONNECTIONS on
// each accept.
std::atomic<std::size_t> OPEN_CONNECTIONS{0};

// Counts one open connection for as long as it lives.
class ConnectionSlot {
 public:
  // Takes over a count that the accept loop has already added; the constructor adds nothing
  // itself.
  ConnectionSlot() : held_(true) {}
  // The moved-from slot gives up its claim, so the count falls once, however often the slot is
  // moved on its way into the coroutine.
  ConnectionSlot(ConnectionSlot&& other) noexcept : held_(std::exchange(other.held_, false)) {}
  ConnectionSlot& operator=(ConnectionSlot&&) = delete;
  ~ConnectionSlot() {
    if (held_) OPEN_CONNECTIONS.fetch_sub(1);
  }

 private:
  bool held_;
};

// Runs `work` on the blocking pool and resumes the awaiting coroutine on its
// own executor with the value, or with nothing when the task failed. (A plain
// function, not a coroutine: g++ 12 destroys by-value coroutine parameters
// moved into an initiation twice.)
template <typename T>
awaitable<std::optional<T>> on_blocking_pool(std::function<T()> work) {
  // The completion signature carries no error code, so co_await yields the optional itself. The
  // awaiting coroutine resumes when the handler is called, which must happen exactly once.
  return net::async_initiate<decltype(use_awaitable), void(std::optional<T>)>(
      [](auto handler, std::function<T()> job) {
        auto executor = net::get_associated_executor(handler);
        // The handler can only be moved, while the completion function is needed in two places, in
        // the task and in the catch below. Sharing the handler makes that function copyable.
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        auto finish = [executor, shared](std::optional<T> value) {
          // Posting brings the completion from the pool thread back to the coroutine's executor.
          // Calling the handler directly would resume the session on a pool thread, beside other
          // code that uses the same unlocked state.
          net::post(executor, [shared, value = std::move(value)]() mutable { (*shared)(std::move(value)); });
        };
        try {
          runtime::spawn_blocking([job = std::move(job), finish]() mutable {
            // Stays empty when the job throws. Callers thus tell a failed task from an error the
            // engine reported, which arrives as a value.
            std::optional<T> value;
            try {
              value = job();
            } catch (...) {
            }
            finish(std::move(value));
          });
        } catch (...) {
          // The task could not be handed over, so it will not complete the wait; without this call
          // the coroutine would stay suspended.
          finish(std::nullopt);
        }
      },
      use_awaitable, std::move(work));
}

// ---- The outgoing queue -------------------------------------------------------------

// One connection's queue of outgoing text messages, drained by one writer.
struct Outbox {
  // Both timers serve as signals, not clocks: set to the far end of time, they complete when
  // somebody cancels them.
  explicit Outbox(net::any_io_executor executor) : wake(executor), finished(executor) {
    wake.expires_at(net::steady_timer::time_point::max());
    finished.expires_at(net::steady_timer::time_point::max());
  }
  std::deque<std::string> items;
  // Sum of the sizes of the waiting items. The message being written has already left the queue
  // and is not counted.
  std::size_t bytes = 0;
  // Once set, senders refuse new messages, and the writer ends when the queue is empty.
  bool closed = false;
  // Set by the writer as it ends; the session waits for it before closing the socket.
  bool writer_done = false;
  net::steady_timer wake;
  net::steady_timer finished;
  std::shared_ptr<WebSocket> socket;
};

// Holds the outbox weakly, so a sender that outlives the connection does not keep it alive and
// just returns false. Nothing here locks, so a sender must be called on the server's thread.
QueueSender sender_of(const std::shared_ptr<Outbox>& outbox) {
  return [weak = std::weak_ptr<Outbox>(outbox)](std::string message) {
    auto box = weak.lock();
    if (!box || box->closed) return false;
    // Tested before the message is added, so the waiting bytes do not pass the bound.
    if (box->bytes + message.size() > MAX_QUEUED_BYTES) {
      // A client that does not read: the session is closed.
      box->closed = true;
      error_code ignored;
      if (box->socket) beast::get_lowest_layer(*box->socket).close(ignored);
      box->wake.cancel();
      return false;
    }
    box->bytes += message.size();
    box->items.push_back(std::move(message));
    // Cancelling a timer nobody waits on has no effect, so a signal sent while the writer is busy
    // is lost. That does no harm, because the writer looks at the queue again before it waits.
    box->wake.cancel();
    return true;
  };
}

// The one place that writes messages to the WebSocket: Beast allows a single write at a time, so
// everything else goes through the queue.
awaitable<void> write_loop(std::shared_ptr<Outbox> box) {
  for (;;) {
    // The queue is looked at before the closed flag, so messages accepted before an orderly end
    // are still sent.
    if (box->items.empty()) {
      if (box->closed) break;
      error_code ec;
      co_await box->wake.async_wait(net::redirect_error(use_awaitable, ec));
      continue;
    }
    // Moved into the coroutine's frame, because the buffer must live until the write ends, while
    // senders may change the queue in the meantime.
    std::string message = std::move(box->items.front());
    box->items.pop_front();
    box->bytes -= message.size();
    error_code ec;
    box->socket->text(true);
    co_await box->socket->async_write(net::buffer(message), net::redirect_error(use_awaitable, ec));
    if (ec) break;
  }
  // Reached after an orderly end and after a write error alike. Whatever is left is dropped, later
  // sends are refused, and a session waiting for the writer is woken.
  box->writer_done = true;
  box->items.clear();
  box->closed = true;
  box->finished.cancel();
}

// ---- Requests -------------------------------------------------------------------------

struct Request {
  std::int64_t id = 0;
  std::string method;
  std::string suffix;  // ,"sessionId":"..." or nothing
  nlohmann::json params;
  // The same params as text, which is the form the engine's dispatcher takes; a request without
  // params passes an empty object.
  std::string params_text = "{}";
};

// Gives 0 for an id that is missing, not an integer, or too large for the signed type: "7" as a
// string, 1.5 and 9223372036854775808 all become 0.
std::int64_t request_id(const nlohmann::json& request) {
  auto it = request.find("id");
  if (it == request.end()) return 0;
  if (it->is_number_unsigned()) {
    const auto value = it->get<std::uint64_t>();
    return value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? static_cast<std::int64_t>(value)
               : 0;
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return 0;
}

// Has three outcomes: nothing for text that is not JSON, a request with an empty method for JSON
// that is no object, and a filled request otherwise. The caller answers the first as a parse error
// and the second as a missing method.
std::optional<Request> decode(std::string_view text) {
  auto parsed = nlohmann::json::parse(text, nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  Request r;
  if (!parsed.is_object()) return r;
  r.id = request_id(parsed);
  if (auto m = parsed.find("method"); m != parsed.end() && m->is_string()) r.method = m->get<std::string>();
  if (auto s = parsed.find("sessionId"); s != parsed.end() && s->is_string())
    r.suffix = ",\"sessionId\":" + json_string(s->get<std::string>());
  if (auto p = parsed.find("params"); p != parsed.end()) {
    r.params = *p;
    r.params_text = p->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  return r;
}

// The result must already be JSON text, as it goes in unchanged. Id 3, result {} and the suffix of
// session "s" give {"id":3,"result":{},"sessionId":"s"}.
std::string result_reply(const Request& r, std::string_view result) {
  return "{\"id\":" + std::to_string(r.id) + ",\"result\":" + std::string(result) + r.suffix + "}";
}

std::string error_reply(const Request& r, std::string_view error) {
  return "{\"id\":" + std::to_string(r.id) + ",\"error\":" + std::string(error) + r.suffix + "}";
}

// A missing member, one that is not a string, and params that are no object all give the empty
// text, which callers cannot tell from an empty string that was sent.
std::string string_param(const Request& r, const char* key) {
  if (!r.params.is_object()) return {};
  auto it = r.params.find(key);
  return it != r.params.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Matches by the beginning of the name: "Network.setCacheDisabled" is covered by "Network.set". A
// new method under one of these prefixes is only acknowledged unless handle_request treats it
// earlier.
bool has_ack_prefix(std::string_view method) {
  static constexpr std::string_view PREFIXES[] = {
      "Page.set",     "Network.set",  "Network.clear", "Network.emulate", "Emulation.set",
      "Fetch.enable", "Fetch.disable", "Storage.set",  "Audits.",         "Security.set",
      "Debugger.setAsyncCallStackDepth", "Runtime.setCustomObjectFormatterEnabled"};
  for (auto prefix : PREFIXES)
    if (method.starts_with(prefix)) return true;
  return false;
}

bool plain_ack(std::string_view method) {
  static constexpr std::string_view METHODS[] = {
      "Log.enable",         "Page.enable",           "Network.enable",
      "Security.enable",    "Performance.enable",    "Runtime.addBinding",
      "Runtime.removeBinding", "Runtime.runIfWaitingForDebugger", "Page.setLifecycleEventsEnabled",
      "Page.setInterceptFileChooserDialog", "Emulation.setFocusEmulationEnabled"};
  for (auto m : METHODS)
    if (method == m) return true;
  return false;
}

// Answers the debugger's time-travel methods directly on the server's thread; an empty result
// means the method is another one.
std::optional<std::string> step_method(const Request& r) {
  namespace vm = core_js::vm;
  if (r.method == "Debugger.stepTo") {
    // A missing index, or one that is not an unsigned number, steps to 0.
    std::size_t index = 0;
    if (r.params.is_object())
      if (auto it = r.params.find("index"); it != r.params.end() && it->is_number_unsigned())
        index = static_cast<std::size_t>(it->get<std::uint64_t>());
    return vm::debug_step_to(index) ? R"({"landed":true})" : R"({"landed":false})";
  }
  if (r.method == "Debugger.stepBack") return vm::debug_step_back() ? R"({"landed":true})" : R"({"landed":false})";
  if (r.method == "Debugger.getTimeline") {
    std::string out = "{\"timeline\":[";
    bool first = true;
    for (const auto& step : vm::debug_step_trace()) {
      if (!first) out += ",";
      first = false;
      out += "{\"reason\":" + json_string(step.reason) + ",\"line\":" + std::to_string(step.line) +
             ",\"function\":" + json_string(step.function) + ",\"depth\":" + std::to_string(step.depth) + "}";
    }
    return out + "]}";
  }
  return std::nullopt;
}

// The engine page's session history, shared by every connection (there is one page).
struct HistoryEntry {
  std::uint64_t id = 0;
  std::string url;
  std::uint64_t kept = 0;  // the engine's kept response of a form's POST, shown again for this entry
};
struct History {
  std::mutex mutex;
  std::vector<HistoryEntry> entries;
  // Position of the current entry; it means nothing while the list is empty, so readers check that
  // first.
  std::size_t index = 0;
  // Ids are not reused, so the id of a dropped entry matches nothing later.
  std::uint64_t next_id = 1;
};
History& page_history() {
  static History history;
  return history;
}

// A new entry after the current one; the entries after it are dropped.
void history_push(std::string_view url, std::uint64_t kept = 0) {
  auto& h = page_history();
  std::lock_guard guard(h.mutex);
  // With entries A, B, C and index 0, the list shrinks to A, the new entry D follows it, and the
  // index becomes 1.
  if (!h.entries.empty()) h.entries.resize(h.index + 1);
  h.entries.push_back({h.next_id++, std::string(url), kept});
  h.index = h.entries.size() - 1;
}

// The URL of the current entry, about:blank before the first navigation.
std::string current_url() {
  auto& h = page_history();
  std::lock_guard guard(h.mutex);
  return h.entries.empty() ? std::string("about:blank") : h.entries[h.index].url;
}

// Before the first navigation this gives index 0 with an empty list.
std::string history_json() {
  auto& h = page_history();
  std::lock_guard guard(h.mutex);
  std::string out = "{\"currentIndex\":" + std::to_string(h.index) + ",\"entries\":[";
  for (std::size_t i = 0; i < h.entries.size(); ++i) {
    const std::string url = json_string(h.entries[i].url);
    if (i) out += ",";
    out += "{\"id\":" + std::to_string(h.entries[i].id) + ",\"url\":" + url + ",\"userTypedURL\":" + url +
           R"(,"title":"","transitionType":"typed"})";
  }
  return out + "]}";
}

// Loads `url` into the engine page; on success queues `reply` (when not empty)
// and the load events. Gives the error reply, or the empty text.
awaitable<std::string> load_and_announce(const Request& r, engine_bridge::CdpLoad what, std::string reply,
                                         const engine_bridge::CdpNavigator& navigator, CdpSessionState& state,
                                         const QueueSender& queue, bool loaded = false) {
  const std::string url = what.url;
  // The flag is set for a form's POST that the engine has already loaded; loading again would
  // repeat the work, so only the reply and events follow.
  if (!loaded) {
    std::function<std::expected<void, std::string>()> load = [navigator, what] { return navigator(what); };
    auto done = co_await on_blocking_pool<std::expected<void, std::string>>(std::move(load));
    // No value at all means that the task itself failed; an error inside the value is the engine's
    // own refusal, passed on with its text.
    if (!done) co_return error_reply(r, R"({"code":-32603,"message":"nav task failed"})");
    if (!*done) co_return error_reply(r, R"({"code":-32000,"message":)" + json_string(done->error()) + "}");
  }
  // fetch_add gives the value before the addition, so 1 is added again to get this load's own
  // number.
  const std::string loader = "tolvar-loader-" + std::to_string(LOADER_SEQ.fetch_add(1) + 1);
  // Queued only after the load succeeded, so after a failure the caller can still send an answer
  // of its own.
  if (!reply.empty()) queue(std::move(reply));
  push_load_events(url, loader, state, queue);
  co_return std::string();
}

// Page.navigate and Target.createTarget.
awaitable<std::string> navigate(const Request& r, const engine_bridge::CdpNavigator& navigator,
                                CdpSessionState& state, const QueueSender& queue) {
  // The URL is copied into the job, which runs on a pool thread while this coroutine is suspended.
  const std::string url = string_param(r, "url");
  std::function<std::expected<void, std::string>()> load = [navigator, url] {
    return navigator(engine_bridge::CdpLoad{url, 0, false});
  };
  auto done = co_await on_blocking_pool<std::expected<void, std::string>>(std::move(load));
  if (!done) co_return error_reply(r, R"({"code":-32603,"message":"nav task failed"})");
  if (!*done) co_return error_reply(r, R"({"code":-32000,"message":)" + json_string(done->error()) + "}");
  const bool create = r.method == "Target.createTarget";
  // A client that creates a target has to hear of its session, so the attach event goes out before
  // the reply; it is skipped if the connection has had one.
  if (create) push_attached(state, queue);
  const std::string loader = "tolvar-loader-" + std::to_string(LOADER_SEQ.fetch_add(1) + 1);
  // The reply carries the same loader id as the events that follow, which lets a client match them
  // to its request.
  queue(result_reply(r, create ? std::string(R"({"targetId":"tolvar"})")
                               : R"({"frameId":"tolvar","loaderId":")" + loader + "\"}"));
  // Creating a target without a URL is shown as about:blank, both in the history and in the
  // events.
  const std::string_view shown = create && url.empty() ? std::string_view("about:blank") : std::string_view(url);
  history_push(shown);
  push_load_events(shown, loader, state, queue);
  co_return std::string();
}

// Page.navigateToHistoryEntry and Page.reload.
awaitable<std::string> history_step(const Request& r, const engine_bridge::CdpNavigator& navigator,
                                    CdpSessionState& state, const QueueSender& queue) {
  // An entry a form's POST made shows its kept response again: neither a
  // reload nor a step sends the form a second time.
  std::optional<engine_bridge::CdpLoad> what;
  std::size_t index = 0;
  {
    // The entry is copied under the lock and the lock released before the load, since a mutex must
    // not be held while the coroutine is suspended.
    auto& h = page_history();
    std::lock_guard guard(h.mutex);
    auto take = [&](std::size_t i, bool step) {
      what = engine_bridge::CdpLoad{h.entries[i].url, h.entries[i].kept, step};
      index = i;
    };
    if (r.method == "Page.reload") {
      if (!h.entries.empty()) take(h.index, false);
    } else if (r.params.is_object()) {
      auto it = r.params.find("entryId");
      // Ids are unique, so at most one entry matches. The step flag is set when that entry is not
      // the current one; going to the current entry counts like a reload.
      for (std::size_t i = 0; it != r.params.end() && it->is_number_integer() && i < h.entries.size(); ++i)
        if (h.entries[i].id == it->get<std::uint64_t>()) take(i, i != h.index);
    }
  }
  if (!what) co_return error_reply(r, R"({"code":-32000,"message":"No entry with passed id"})");
  std::string answer = co_await load_and_announce(r, *what, result_reply(r, "{}"), navigator, state, queue);
  // An empty answer means success, and only then does the current position move. The bound is
  // checked again because another connection may have shortened the list during the load.
  if (answer.empty()) {
    auto& h = page_history();
    std::lock_guard guard(h.mutex);
    if (index < h.entries.size()) h.index = index;
  }
  co_return answer;
}

// Runtime.consoleAPICalled for each console call an answer reports, on the page session.
void push_console_events(const nlohmann::json& calls, CdpSessionState& state, const QueueSender& queue) {
  // An answer without a proper list reports nothing; a malformed call inside the list is skipped
  // and the others still go out.
  if (!calls.is_array()) return;
  const std::string suffix = page_session_suffix(state);
  const std::uint64_t context = state.default_context_id;
  for (const auto& call : calls) {
    if (!call.is_object() || !call.contains("type") || !call.contains("args")) continue;
    nlohmann::json params = {{"type", call["type"]}, {"args", call["args"]}, {"executionContextId", context},
                             {"timestamp", 1.0}};
    queue(R"({"method":"Runtime.consoleAPICalled","params":)" +
          params.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + suffix + "}");
  }
}

// The lifecycle events of a document the page wrote itself (document.open and close).
void push_rewritten_events(CdpSessionState& state, const QueueSender& queue) {
  // The counter is read without adding to it: no new load took place, so the events carry the
  // latest loader id.
  const std::string suffix = page_session_suffix(state);
  const std::string loader = "tolvar-loader-" + std::to_string(LOADER_SEQ.load());
  for (std::string_view name : {"DOMContentLoaded", "load", "networkAlmostIdle", "networkIdle"})
    queue(R"({"method":"Page.lifecycleEvent","params":{"frameId":"tolvar","loaderId":")" + loader +
          R"(","name":")" + std::string(name) + R"(","timestamp":1.0})" + suffix + "}");
}

// Members an in-page answer adds for the server: "tolvarNavigate" (the URL a
// default action navigates to), "tolvarConsole" (console calls made meanwhile)
// and "tolvarRewritten" (the page wrote a new document of its own).
awaitable<std::string> forward(const Request& r, const engine_bridge::CdpDispatcher& dispatcher,
                               const engine_bridge::CdpNavigator& navigator, CdpSessionState& state,
                               const QueueSender& queue) {
  // Copies everything it needs, because it runs on a pool thread.
  std::function<std::string()> call = [dispatcher, method = r.method, params = r.params_text] {
    return dispatcher(method, params);
  };
  auto answer = co_await on_blocking_pool<std::string>(std::move(call));
  // Given the shape of an engine error, so a failed task takes the same path below as an error
  // from the dispatcher.
  if (!answer) answer = R"({"error":{"code":-32603,"message":"dispatch task failed"}})";
  auto parsed = nlohmann::json::parse(*answer, nullptr, false);
  if (!parsed.is_object()) co_return error_reply(r, R"({"code":-32603,"message":"invalid dispatcher answer"})");
  if (auto error = parsed.find("error"); error != parsed.end())
    co_return error_reply(r, error->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  // A quick text search: an answer without such a member goes out unchanged and is not serialised
  // again. A match inside ordinary data, such as the frame id "tolvar", merely takes the longer
  // path.
  if (answer->find("\"tolvar") == std::string::npos) co_return result_reply(r, *answer);
  // This member and the ones below are erased after reading, so they do not show in the reply to
  // the client.
  std::optional<std::string> target;
  if (auto it = parsed.find("tolvarNavigate"); it != parsed.end()) {
    if (it->is_string()) target = it->get<std::string>();
    parsed.erase(it);
  }
  // A form's POST the engine has already loaded, with its kept response.
  std::uint64_t kept = 0;
  if (auto it = parsed.find("tolvarKept"); it != parsed.end()) {
    if (it->is_number_unsigned()) kept = it->get<std::uint64_t>();
    parsed.erase(it);
  }
  bool rewritten = false;
  if (auto it = parsed.find("tolvarRewritten"); it != parsed.end()) {
    rewritten = it->is_boolean() && it->get<bool>();
    parsed.erase(it);
  }
  if (auto it = parsed.find("tolvarConsole"); it != parsed.end()) {
    // Queued before the reply is sent, so a client sees the console calls made during its request
    // ahead of the result.
    push_console_events(*it, state, queue);
    parsed.erase(it);
  }
  std::string reply = result_reply(r, parsed.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  if (rewritten) {
    // The reply precedes the events it caused. The empty text returned afterwards tells the caller
    // that nothing is left to send.
    queue(std::move(reply));
    push_rewritten_events(state, queue);
    co_return std::string();
  }
  if (!target) co_return reply;
  // The reply comes first, then the navigation's events, as when a click starts one.
  // A named record: g++ 12 destroys a braced temporary inside a co_await twice.
  const engine_bridge::CdpLoad what{*target, kept, false};
  // A nonzero kept value means the engine has the document already, so no second load is asked
  // for.
  std::string failed = co_await load_and_announce(r, what, std::move(reply), navigator, state, queue, kept != 0);
  // The prepared reply was moved into the call and not sent. The client's own request did succeed,
  // so it gets an empty result instead of the navigation's error.
  if (!failed.empty()) co_return result_reply(r, "{}");
  // Added after a successful load only, with the kept response, so that a later return to this
  // entry does not send the form again.
  history_push(*target, kept);
  co_return std::string();
}

// Decodes one message and tries the handlers from the most specific to the general, ending at the
// engine. A returned text is the reply still to be queued; an empty one means that the reply has
// gone out already, which the navigation paths need to put it before their events.
awaitable<std::string> handle_request(std::string text, const engine_bridge::CdpDispatcher& dispatcher,
                                      const engine_bridge::CdpNavigator& navigator, CdpSessionState& state,
                                      const QueueSender& queue) {
  auto decoded = decode(text);
  if (!decoded) co_return R"({"id":0,"error":{"code":-32700,"message":"parse error"}})";
  const Request& r = *decoded;
  const std::string& m = r.method;
  if (m.empty()) co_return "{\"id\":" + std::to_string(r.id) + R"(,"error":{"code":-32600,"message":"missing method"}})";
  if (plain_ack(m)) co_return result_reply(r, "{}");
  if (m == "Runtime.enable") {
    // An id of 0 means that no context was announced yet. Enabling again repeats the existing id,
    // so ids the client holds stay valid.
    std::uint64_t id = state.default_context_id;
    if (id == 0) state.default_context_id = id = state.take_context_id();
    queue(R"({"method":"Runtime.executionContextCreated","params":{"context":{"id":)" + std::to_string(id) +
          R"(,"origin":"tolvar://engine","name":"","auxData":{"frameId":"tolvar","isDefault":true}}})" +
          r.suffix + "}");
    co_return result_reply(r, "{}");
  }
  if (m == "Target.setDiscoverTargets") {
    queue(R"({"method":"Target.targetCreated","params":{"targetInfo":)" + target_info(true) + "}}");
    co_return result_reply(r, "{}");
  }
  if (m == "Target.setAutoAttach") {
    // Only a request sent outside any session leads to the attach event; clients repeat this
    // request inside each session, where there is nothing more to attach.
    if (r.suffix.empty()) push_attached(state, queue);
    co_return result_reply(r, "{}");
  }
  if (m == "Target.attachToTarget")
    co_return result_reply(r, "{\"sessionId\":" + json_string(attach_session(state, queue, r.suffix)) + "}");
  if (m == "Target.detachFromTarget") {
    queue(R"({"method":"Target.detachedFromTarget","params":{"sessionId":)" + json_string(string_param(r, "sessionId")) +
          R"(,"targetId":"tolvar"}})");
    co_return result_reply(r, "{}");
  }
  if (m == "Target.getTargetInfo") co_return result_reply(r, "{\"targetInfo\":" + target_info(true) + "}");
  if (m == "Page.getFrameTree")
    co_return result_reply(r, R"({"frameTree":{"frame":{"id":"tolvar","loaderId":"tolvar-loader","url":)" +
                                  json_string(current_url()) +
                                  R"(,"domainAndRegistry":"","securityOrigin":"","mimeType":"text/html","secureContextType":"Secure","crossOriginIsolatedContextType":"NotIsolated","gatedAPIFeatures":[]},"childFrames":[]}})");
  if (m == "Page.addScriptToEvaluateOnNewDocument") co_return result_reply(r, R"({"identifier":"tolvar-1"})");
  if (m == "Page.createIsolatedWorld") {
    const std::string world = string_param(r, "worldName");
    {
      std::lock_guard guard(state.mutex);
      // Remembered so that push_load_events can announce the world again after the next load. A
      // later world replaces this one.
      state.isolated_world = world;
    }
    const std::uint64_t id = state.take_context_id();
    // The event and the reply carry the same id, and the event goes first, so the client knows the
    // context when the reply names it.
    queue(isolated_context_event(id, world, r.suffix));
    co_return result_reply(r, "{\"executionContextId\":" + std::to_string(id) + "}");
  }
  if (m == "Page.navigate" || m == "Target.createTarget") co_return co_await navigate(r, navigator, state, queue);
  if (m == "Page.getNavigationHistory") co_return result_reply(r, history_json());
  if (m == "Page.navigateToHistoryEntry" || m == "Page.reload")
    co_return co_await history_step(r, navigator, state, queue);
  // The viewport size reaches the page (the engine lays out and shoots at it).
  if (m == "Emulation.setDeviceMetricsOverride" || m == "Emulation.clearDeviceMetricsOverride")
    co_return co_await forward(r, dispatcher, navigator, state, queue);
  // Must stay behind the cases above: "Emulation.setDeviceMetricsOverride" also begins with
  // "Emulation.set" and would be acknowledged here without reaching the engine.
  if (has_ack_prefix(m)) co_return result_reply(r, "{}");
  if (auto result = browser_surface(m)) co_return result_reply(r, *result);
  if (auto result = step_method(r)) co_return result_reply(r, *result);
  // Whatever no earlier case took goes to the engine, which also decides about unknown methods.
  co_return co_await forward(r, dispatcher, navigator, state, queue);
}

// ---- Sessions -------------------------------------------------------------------------

struct Watch {
  // Shared by the session and its watcher, so the timer and the flag live until both have ended.
  explicit Watch(net::any_io_executor executor) : timer(executor) {}
  net::steady_timer timer;
  bool stopped = false;
};

// Turns the polled state into single events: one when a pause begins and one when it ends. The
// watcher ends when the session stops it or when the queue refuses a message.
awaitable<void> pause_watcher(std::shared_ptr<Watch> watch, engine_bridge::CdpPauseSource source, QueueSender queue) {
  bool shown = false;
  while (!watch->stopped) {
    watch->timer.expires_after(PAUSE_PERIOD);
    error_code ec;
    co_await watch->timer.async_wait(net::redirect_error(use_awaitable, ec));
    // Looked at again after the wait, because stopping the session cancels the timer and wakes
    // this coroutine early.
    if (watch->stopped) break;
    // The source is optional; without one the page counts as running.
    auto pause = source ? source() : std::nullopt;
    if (pause && pause->first) {
      // The client knows of this pause already. A second pause that starts between two looks is
      // not told apart from the first.
      if (shown) continue;
      if (!queue("{\"method\":\"Debugger.paused\",\"params\":" + pause->second + "}")) break;
      shown = true;
    } else if (shown) {
      if (!queue(R"({"method":"Debugger.resumed","params":{}})")) break;
      shown = false;
    }
  }
}

// Runs one WebSocket client from the handshake to the close. It spawns the writer and the pause
// watcher, then reads and answers messages one at a time: the next is read after the current
// request has been handled. The state, the outbox and the watch belong to this connection alone.
awaitable<void> run_session(std::shared_ptr<WebSocket> ws, Callables callables) {
  auto executor = co_await net::this_coro::executor;
  auto state = std::make_shared<CdpSessionState>();
  auto box = std::make_shared<Outbox>(executor);
  box->socket = ws;
  const QueueSender queue = sender_of(box);
  net::co_spawn(executor, write_loop(box), net::detached);
  auto watch = std::make_shared<Watch>(executor);
  net::co_spawn(executor, pause_watcher(watch, callables.pause_source, queue), net::detached);
  for (;;) {
    // A new buffer for each message, so no bytes of an earlier one remain in it.
    beast::flat_buffer buffer;
    error_code ec;
    co_await ws->async_read(buffer, net::redirect_error(use_awaitable, ec));
    if (ec) break;
    if (!ws->got_text()) continue;  // binary messages are not part of the protocol
    std::string text = beast::buffers_to_string(buffer.data());
    std::string reply =
        co_await handle_request(std::move(text), callables.dispatcher, callables.navigator, *state, queue);
    if (!reply.empty()) queue(std::move(reply));
  }
  // The order matters: stop the watcher, refuse new messages, wake the writer, and only then wait
  // for it. Closing the socket first would cut off messages that are still queued.
  watch->stopped = true;
  watch->timer.cancel();
  box->closed = true;
  box->wake.cancel();
  // The flag is tested before waiting because the writer may have ended already; its signal would
  // then be past, and the timer would not complete again.
  while (!box->writer_done) {
    error_code ec;
    co_await box->finished.async_wait(net::redirect_error(use_awaitable, ec));
  }
  error_code ignored;
  beast::get_lowest_layer(*ws).close(ignored);
}

// ---- Connections ----------------------------------------------------------------------

awaitable<void> write_all_and_close(tcp::socket& socket, std::string bytes) {
  error_code ec;
  co_await net::async_write(socket, net::buffer(bytes), net::redirect_error(use_awaitable, ec));
  // Closes the sending side first, so the client sees the end of the answer. After a failed write
  // there is nothing to end properly, and the socket is just closed.
  if (!ec) socket.shutdown(tcp::socket::shutdown_send, ec);
  socket.close(ec);
}

awaitable<void> respond_http_json(tcp::socket& socket, std::string body) {
  // The length counts bytes, not characters, and size() of the UTF-8 text gives just that.
  std::string response = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  co_await write_all_and_close(socket, std::move(response));
}

constexpr std::string_view FORBIDDEN = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// Changes the letters A to Z alone, whatever the locale; other bytes stay as they are.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Also takes off the carriage return that is left when a head is split at line feeds. Text of
// blanks alone gives an empty view.
std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Every Host header of a raw request head names the loopback host.
bool head_host_allowed(std::string_view head) {
  // Begins at the first line feed, which passes over the request line.
  std::size_t start = head.find('\n');
  while (start != std::string_view::npos && start + 1 < head.size()) {
    const std::size_t end = head.find('\n', start + 1);
    const std::string_view line = head.substr(start + 1, end == std::string_view::npos ? head.npos : end - start - 1);
    // The name is compared without regard to case. "Host: localhost:9222" has its five-character
    // name cut off and the rest trimmed to "localhost:9222".
    if (line.size() >= 5 && ascii_lower(line.substr(0, 5)) == "host:" && !loopback_host(trim(line.substr(5))))
      return false;
    start = end;
  }
  return true;
}

// The request path: the second word of the first line, or "/".
std::string request_path(std::string_view head) {
  // "GET /json/list HTTP/1.1" gives "/json/list", and a lone "GET" gives "/". If nothing follows
  // the path, the search finds no end and substr takes the rest of the line.
  std::string_view line = head.substr(0, head.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  const auto first_end = line.find_first_of(" \t");
  if (first_end == std::string_view::npos) return "/";
  const auto second = line.find_first_not_of(" \t", first_end);
  if (second == std::string_view::npos) return "/";
  return std::string(line.substr(second, line.find_first_of(" \t", second) - second));
}

// Whether a request head is complete: a blank line ("\r\n\r\n" or "\n\n").
bool head_complete(std::string_view head) {
  return head.find("\r\n\r\n") != std::string_view::npos || head.find("\n\n") != std::string_view::npos;
}

awaitable<void> discovery(tcp::socket socket, std::uint16_t port) {
  // The head is read before answering: closing with unread bytes would reset
  // the connection and the client could lose the answer. A head cut short by
  // the end of the stream or the size bound is answered as it is.
  std::string head;
  char chunk[1024];
  while (head.size() < MAX_HEAD_BYTES && !head_complete(head)) {
    error_code ec;
    // Never asks for more than the bound leaves: with 8000 bytes read, room is 192 and not 1024.
    const std::size_t room = std::min(sizeof chunk, MAX_HEAD_BYTES - head.size());
    const std::size_t n =
        co_await socket.async_read_some(net::buffer(chunk, room), net::redirect_error(use_awaitable, ec));
    // Appended before the error is looked at; on an error n is 0 and nothing is added.
    head.append(chunk, n);
    if (ec == net::error::eof) break;
    if (ec) co_return;
  }
  // The checks and the path below work on valid UTF-8 from here on.
  head = core_base::sanitize_utf8(head);
  if (!head_host_allowed(head)) {
    std::string refusal(FORBIDDEN);
    co_await write_all_and_close(socket, std::move(refusal));
    co_return;
  }
  std::string body = discovery_body(request_path(head), port);
  co_await respond_http_json(socket, std::move(body));
}

awaitable<void> upgrade(tcp::socket socket, Callables callables) {
  beast::flat_buffer buffer;
  http::request_parser<http::empty_body> parser;
  parser.header_limit(MAX_HEAD_BYTES);
  error_code ec;
  // The first look only peeked, so the parser still finds the whole request in the socket.
  co_await http::async_read(socket, buffer, parser, net::redirect_error(use_awaitable, ec));
  if (ec) co_return;
  auto request = parser.release();
  // Pages may open WebSockets to loopback ports and rebound names may point at
  // it: browsers always send Origin, automation clients never do.
  bool allowed = request.find(http::field::origin) == request.end();
  for (auto [it, end] = request.equal_range(http::field::host); it != end; ++it)
    if (!loopback_host(trim(std::string_view(it->value().data(), it->value().size())))) allowed = false;
  if (!allowed) {
    std::string refusal(FORBIDDEN);
    co_await write_all_and_close(socket, std::move(refusal));
    co_return;
  }
  // A request the handshake would refuse is closed without an answer.
  const auto key = request[http::field::sec_websocket_key];
  // Returning destroys the socket, which closes the connection.
  if (!websocket::is_upgrade(request) || key.empty() || request[http::field::sec_websocket_version] != "13") co_return;
  auto ws = std::make_shared<WebSocket>(std::move(socket));
  // Sends each message as one frame instead of splitting it.
  ws->auto_fragment(false);
  // Uses the request parsed above, as its bytes have already been taken from the socket.
  co_await ws->async_accept(request, net::redirect_error(use_awaitable, ec));
  if (ec) co_return;
  co_await run_session(std::move(ws), std::move(callables));
}

// The unnamed slot lives in the coroutine's frame, so the connection is counted until this
// coroutine ends, by whichever path.
awaitable<void> handle_conn(tcp::socket socket, std::uint16_t port, Callables callables, ConnectionSlot) {
  char look[FIRST_LOOK_BYTES];
  error_code ec;
  // Peeking leaves the bytes in the socket, so whichever path is chosen below reads the request
  // from its start.
  const std::size_t n = co_await socket.async_receive(net::buffer(look), tcp::socket::message_peek,
                                                      net::redirect_error(use_awaitable, ec));
  if (ec || n == 0) co_return;
  // Header names and this value are compared without regard to case, hence the lower-cased copy.
  const std::string lower = ascii_lower(core_base::sanitize_utf8(std::string_view(look, n)));
  if (lower.find("upgrade: websocket") != std::string::npos) {
    co_await upgrade(std::move(socket), std::move(callables));
  } else {
    co_await discovery(std::move(socket), port);
  }
}

// Accepts connections one after another and gives each a coroutine of its own, so a slow client
// does not hold up the next accept. An accept error does not end the loop.
awaitable<void> serve(tcp::acceptor acceptor, Callables callables) {
  auto executor = co_await net::this_coro::executor;
  net::steady_timer backoff(executor);
  for (;;) {
    error_code ec;
    tcp::socket socket = co_await acceptor.async_accept(net::redirect_error(use_awaitable, ec));
    if (ec) {
      // Out of descriptors (or any other failure): pause instead of spinning.
      backoff.expires_after(ACCEPT_BACKOFF);
      co_await backoff.async_wait(net::redirect_error(use_awaitable, ec));
      continue;
    }
    // fetch_add gives the count before this connection: at the limit the addition is taken back
    // and the socket closed. Below it, the slot passed on at the end of the loop takes the count
    // over.
    if (OPEN_CONNECTIONS.fetch_add(1) >= MAX_CONNECTIONS) {
      OPEN_CONNECTIONS.fetch_sub(1);
      socket.close(ec);
      continue;
    }
    socket.set_option(tcp::no_delay(true), ec);  // replies are small: no Nagle delay
    // Read from the listener and not from the requested port, since the discovery answers must
    // name the port that is really in use.
    const auto local = acceptor.local_endpoint(ec);
    const std::uint16_t port = ec ? 0 : local.port();
    net::co_spawn(executor, handle_conn(std::move(socket), port, callables, ConnectionSlot()), net::detached);
  }
}

// Listens on the IPv4 loopback address alone, so other machines cannot connect.
std::expected<tcp::acceptor, std::string> bind(net::io_context& io, std::uint16_t port) {
  error_code ec;
  tcp::resolver resolver(io);
  // The address is given as digits, and the flag rules out any name lookup.
  auto endpoints = resolver.resolve("127.0.0.1", std::to_string(port), tcp::resolver::numeric_host, ec);
  if (ec) return std::unexpected(ec.message());
  std::string last_error = "could not resolve to any address";
  for (const auto& entry : endpoints) {
    tcp::acceptor acceptor(io);
    const auto endpoint = entry.endpoint();
    // Each call returns its error code, so the chain stops at the first step that fails and ec
    // keeps that step's reason.
    if (acceptor.open(endpoint.protocol(), ec) || acceptor.set_option(tcp::acceptor::reuse_address(true), ec) ||
        acceptor.bind(endpoint, ec) || acceptor.listen(net::socket_base::max_listen_connections, ec)) {
      last_error = ec.message();
      continue;
    }
    acceptor.local_endpoint(ec);
    if (ec) return std::unexpected(ec.message());
    return acceptor;
  }
  return std::unexpected(last_error);
}

}  // namespace

// Binds before it returns, so the caller learns of a port that is taken; accepting then goes on in
// the server's thread. With port 0 the system picks a free port, and the result tells which.
std::expected<std::uint16_t, std::string> start(std::uint16_t port, Callables callables) {
  auto& io = server_context();
  auto acceptor = bind(io, port);
  if (!acceptor) {
    std::fprintf(stderr, "engine: CDP ws bind failed on port %u: %s\n", static_cast<unsigned>(port),
                 acceptor.error().c_str());
    std::fflush(stderr);
    return std::unexpected(acceptor.error());
  }
  error_code ec;
  // Must be read before the listener is moved into the accept loop below.
  const std::uint16_t bound = acceptor->local_endpoint(ec).port();
  std::fprintf(stderr, "engine: CDP ws transport on %s\n", page_ws_url(bound).c_str());
  std::fflush(stderr);
  net::co_spawn(io, serve(std::move(*acceptor), std::move(callables)), net::detached);
  return bound;
}

}  // namespace browser_lib::cdp_ws
