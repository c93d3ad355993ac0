// The page-thread side of the host bridges and the natives of fetch, WebSocket
// and BroadcastChannel.
#include "core_js/host_bridges.h"

#include <algorithm>
#include <limits>
#include <map>

#include "core_base/text.h"
#include "core_js/bytes.h"
#include "core_js/json.h"
#include "core_js/message_channel.h"
#include "core_js/value_access.h"
#include "core_js/vm.h"
#include "core_js/vm_event_loop.h"
#include "core_js/vm_session.h"
#include "core_js/worker_host.h"
#include "core_js/ws_host.h"
#include "core_url/url.h"

namespace core_js::vm {

namespace {

// Promises of running fetches by request id, one map per thread. js_fetch adds an entry,
// deliver_fetch_done takes it out, and reset_host_bridges empties the map.
std::map<std::uint64_t, Value>& fetch_pending() {
  thread_local std::map<std::uint64_t, Value> FETCH_PENDING;
  return FETCH_PENDING;
}

// A missing argument reads as undefined, so natives need no length checks of their own.
Value arg(std::span<const Value> args, std::size_t i) { return i < args.size() ? args[i] : Value(); }

// The origin of the document ("null" when its URL has none or does not parse).
std::string document_origin() {
  const auto url = core_url::Url::parse(document_url());
  return url ? url->origin() : std::string("null");
}

Value type_error(std::string message) {
  const Value text = Value::string(std::move(message));
  return make_error("TypeError", std::span<const Value>(&text, 1));
}

// ---- Response objects of fetch ----

std::string body_of(const Value& response) {
  // The body travels as a string in the hidden member set by make_response. Any other receiver
  // without a string there reads as an empty body.
  const Value body = get_member(response, "__body__");
  return body.is_str() ? std::string(body.str().view()) : std::string();
}

// The second argument of make_promise is the state: 0 is pending, 1 fulfilled and 2 rejected, as
// the uses in js_fetch and response_json show.
NativeResult response_text(const Value& this_value, std::span<const Value>) {
  return make_promise(Value::string(body_of(this_value)), 1);
}

NativeResult response_json(const Value& this_value, std::span<const Value>) {
  NativeResult parsed = json_parse(body_of(this_value));
  // A parse error is turned into a rejected promise instead of being thrown at the caller.
  return parsed ? make_promise(std::move(*parsed), 1) : make_promise(std::move(parsed.error()), 2);
}

NativeResult response_array_buffer(const Value& this_value, std::span<const Value>) {
  const std::string body = body_of(this_value);
  return make_promise(bytes::make_array_buffer(bytes::ByteVector(body.begin(), body.end())), 1);
}

// Here `this` is the headers object, whose keys make_response stored in lower case, so the name is
// lowered before the lookup. An absent header gives null, and so does "get", whose member is a
// function and not a string.
NativeResult response_header_get(const Value& this_value, std::span<const Value> args) {
  const Value value = get_member(this_value, core_base::to_ascii_lower(arg(args, 0).display_string()));
  return value.is_str() ? value : Value::null();
}

Value make_response(const fetch_host::FetchDone& done, const fetch_host::FetchResponse& response) {
  OwnedPairs headers;
  for (const auto& [name, value] : response.headers) {
    std::string key = core_base::to_ascii_lower(name);
    // Repeated headers are merged under one key in arrival order: "Vary: a" followed by "vary: b"
    // becomes "vary" with the value "a, b".
    auto it = std::find_if(headers.begin(), headers.end(), [&](const auto& p) { return p.first == key; });
    if (it == headers.end()) headers.emplace_back(std::move(key), Value::string(value));
    else it->second = Value::string(std::string(it->second.str().view()) + ", " + value);
  }
  headers.emplace_back("get", Value::native(&response_header_get));
  return make_object(BorrowedPairs{
      {"status", Value::number(done.status)},
      {"ok", Value::boolean(done.status >= 200 && done.status <= 299)},
      {"statusText", Value::string("")},
      {"headers", make_object(std::move(headers))},
      {"__body__", Value::string(std::string(response.body.begin(), response.body.end()))},
      {"text", Value::native(&response_text)},
      {"json", Value::native(&response_json)},
      {"arrayBuffer", Value::native(&response_array_buffer)}});
}

// ---- WebSocket objects ----

std::optional<std::uint64_t> socket_id(const Value& socket) {
  // Objects without a numeric id yield nothing, which makes websocket_send and websocket_close do
  // nothing on a foreign `this`.
  const Value id = get_member(socket, "__wsId__");
  if (!id.is_number()) return std::nullopt;
  return to_u64_saturating(id.as_number());
}

// Converts the socket host's event into the event loop's own type. The text is moved out of the
// by-value parameter, and the kinds are mapped by name so the two enums need not share numeric
// values.
WsEvent to_loop_event(ws_host::WsEvt e) {
  WsEvent out;
  out.text = std::move(e.text);
  out.code = e.code;
  out.clean = e.clean;
  switch (e.kind) {
    case ws_host::WsEvt::Kind::Open: out.kind = WsEvent::Kind::Open; break;
    case ws_host::WsEvt::Kind::Message: out.kind = WsEvent::Kind::Message; break;
    case ws_host::WsEvt::Kind::Error: out.kind = WsEvent::Kind::Error; break;
    case ws_host::WsEvt::Kind::Close: out.kind = WsEvent::Kind::Close; break;
  }
  return out;
}

WorkerEvent to_loop_event(worker_host::WorkerEvt e) {
  WorkerEvent out;
  out.text = std::move(e.text);
  switch (e.kind) {
    case worker_host::WorkerEvt::Kind::Message: out.kind = WorkerEvent::Kind::Message; break;
    case worker_host::WorkerEvt::Kind::Error: out.kind = WorkerEvent::Kind::Error; break;
    case worker_host::WorkerEvt::Kind::Closed: out.kind = WorkerEvent::Kind::Closed; break;
  }
  return out;
}

}  // namespace

std::uint64_t to_u64_saturating(double d) {
  // Written as a negation so that NaN, which fails every comparison, also ends up as 0 along with
  // negative numbers.
  if (!(d > 0)) return 0;
  // As a double this literal is 2^64, the first value that does not fit. Casting it or anything
  // larger would be undefined behaviour, so it saturates; below it the cast truncates, for example
  // 3.9 to 3.
  if (d >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(d);
}

// Fills the table of callbacks through which the event loop reaches sockets, workers and fetches.
// The event callbacks hand out one event per call and an empty optional when there is none.
void install_host_bridges() {
  HostSources& s = host_sources();
  s.next_websocket_event = []() -> std::optional<std::pair<std::uint64_t, WsEvent>> {
    auto e = ws_host::next_event();
    if (!e) return std::nullopt;
    return std::pair{e->first, to_loop_event(std::move(e->second))};
  };
  s.forget_websocket = &ws_host::forget;
  s.next_worker_event = []() -> std::optional<std::pair<std::uint64_t, WorkerEvent>> {
    auto e = worker_host::next_event();
    if (!e) return std::nullopt;
    return std::pair{e->first, to_loop_event(std::move(e->second))};
  };
  s.forget_worker = &worker_host::forget;
  // Takes at most one finished fetch per call. The result true means one was taken from the queue,
  // even if deliver_fetch_done then finds no promise for it.
  s.deliver_fetch = [](Vm&, std::span<const Op>) {
    auto done = fetch_host::poll_done();
    if (!done) return false;
    deliver_fetch_done(*done);
    return true;
  };
  s.fetch_in_flight = &fetch_host::in_flight;
  s.any_worker_alive = &worker_host::any_alive;
  s.worker_events_delivered = &worker_host::delivered;
}

// Installs the callbacks again, then ends the sockets, workers and fetches of the previous page.
// Cleared promises stay unsettled, and a late result with one of their ids is ignored by
// deliver_fetch_done.
void reset_host_bridges() {
  install_host_bridges();
  ws_host::close_all();
  worker_host::terminate_all();
  fetch_host::next_generation();
  fetch_pending().clear();
  message_channel::reset();
}

// ---- fetch ----

NativeResult js_fetch(const Value&, std::span<const Value> args) {
  const std::string text = arg(args, 0).display_string();
  const auto base = core_url::Url::parse(document_url());
  // Relative addresses are resolved against the document URL; if that does not parse, only the
  // text itself is left to go by.
  const auto url = core_url::Url::parse(text, base ? &*base : nullptr);
  // The promise exists before the URL is checked, so a bad address reaches the page as a rejection
  // rather than an exception.
  const Value promise = make_promise(Value(), 0);
  if (!url) {
    settle_promise(promise, false, type_error("Failed to fetch: invalid url: " + text));
    return promise;
  }
  core_net::RequestInit init;
  const Value options = arg(args, 1);
  if (const Value method = get_member(options, "method"); method.is_str())
    init.method = std::string(method.str().view());
  if (const Value headers = get_member(options, "headers"); headers.is_object()) {
    for (const auto& [key, value] : *headers.props().borrow()) {
      // The double underscore marks the engine's hidden members, which must not be sent as request
      // headers.
      if (key.view().starts_with("__")) continue;
      init.headers.emplace_back(std::string(key.view()), value.display_string());
    }
  }
  if (const Value body = get_member(options, "body"); !body.is_nullish()) {
    // Values with raw bytes are sent unchanged, and everything else as the bytes of its display
    // string. Null and undefined leave the request without a body.
    if (auto raw = bytes::bytes_of(body)) init.body = std::move(*raw);
    else {
      const std::string s = body.display_string();
      init.body = std::vector<std::uint8_t>(s.begin(), s.end());
    }
  }
  // A data URL is passed on exactly as the page wrote it, not in the serialized form of the
  // parser.
  const std::string href = url->scheme == "data" ? text : url->href();
  const std::uint64_t id = fetch_host::start(href, std::move(init), document_origin());
  // The id links this promise to the result, which arrives later through the deliver_fetch
  // callback.
  fetch_pending().emplace(id, promise);
  return promise;
}

void deliver_fetch_done(const fetch_host::FetchDone& done) {
  auto& pending = fetch_pending();
  const auto it = pending.find(done.id);
  if (it == pending.end()) return;
  const Value promise = it->second;
  // The entry is removed before settling, so a request can be settled only once; the promise was
  // copied out first because erasing invalidates the iterator.
  pending.erase(it);
  // Only a fetch without a response rejects. A 404 still fulfils the promise, with `ok` set to
  // false.
  if (!done.result) settle_promise(promise, false, type_error("Failed to fetch: " + done.result.error()));
  else settle_promise(promise, true, make_response(done, *done.result));
}

// ---- WebSocket ----

NativeResult websocket_construct(const Value&, std::span<const Value> args) {
  const std::string url = arg(args, 0).display_string();
  const std::uint64_t id = ws_host::open(url);
  // The id is kept as a script number, which is exact up to 2^53, and socket_id converts it back.
  // The state starts at 0, the value of CONNECTING.
  Value socket = make_object(BorrowedPairs{{"__wsId__", Value::number(static_cast<double>(id))},
                                           {"url", Value::string(url)},
                                           {"readyState", Value::number(0)},
                                           {"protocol", Value::string("")},
                                           {"extensions", Value::string("")},
                                           {"binaryType", Value::string("blob")},
                                           {"bufferedAmount", Value::number(0)},
                                           {"onopen", Value::null()},
                                           {"onmessage", Value::null()},
                                           {"onerror", Value::null()},
                                           {"onclose", Value::null()},
                                           {"send", Value::native(&websocket_send)},
                                           {"close", Value::native(&websocket_close)},
                                           {"CONNECTING", Value::number(0)},
                                           {"OPEN", Value::number(1)},
                                           {"CLOSING", Value::number(2)},
                                           {"CLOSED", Value::number(3)}});
  // The registry keeps the object together with its id, the same id that next_websocket_event
  // returns with each event.
  host_object_registries().WS_OBJECTS.emplace_back(id, socket);
  return socket;
}

NativeResult websocket_send(const Value& this_value, std::span<const Value> args) {
  if (const auto id = socket_id(this_value)) ws_host::send(*id, arg(args, 0).display_string());
  return Value();
}

NativeResult websocket_close(const Value& this_value, std::span<const Value> args) {
  const auto id = socket_id(this_value);
  if (!id) return Value();
  // WebSockets standard, close(): a code must be 1000 or in 3000..4999.
  std::uint16_t code = 1000;
  // Without a numeric code 1000 is used. Given 2999 or NaN, the call fails before the socket is
  // touched, and the check also guarantees that the cast to 16 bits fits.
  if (const Value given = arg(args, 0); given.is_number()) {
    const double c = given.as_number();
    if (!(c == 1000 || (c >= 3000 && c <= 4999))) {
      const Value text = Value::string("The code must be either 1000, or between 3000 and 4999.");
      return std::unexpected(make_error("InvalidAccessError", std::span<const Value>(&text, 1)));
    }
    code = static_cast<std::uint16_t>(c);
  }
  ws_host::close(*id, code);
  // The state moves to CLOSING (2) at once; the Close event comes separately through the event
  // loop.
  promise_set(this_value, "readyState", Value::number(2));
  return Value();
}

// ---- BroadcastChannel ----

NativeResult broadcast_channel_construct(const Value&, std::span<const Value> args) {
  return make_object(BorrowedPairs{{"name", Value::string(arg(args, 0).display_string())},
                                   {"onmessage", Value::null()},
                                   {"onmessageerror", Value::null()},
                                   {"postMessage", Value::native(&noop_native)},
                                   {"close", Value::native(&noop_native)},
                                   {"addEventListener", Value::native(&noop_native)},
                                   {"removeEventListener", Value::native(&noop_native)},
                                   {"dispatchEvent", Value::native(&constant::false_)}});
}

}  // namespace core_js::vm
