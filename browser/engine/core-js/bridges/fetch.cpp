// fetch() and the delivery of script network results: the request a fetch
// call makes, the pending tables, and the routing of each completion to its
// image element, fetch promise or XMLHttpRequest object.
#include <algorithm>

#include "core_base/text.h"
#include "core_base/utf8.h"
#include "core_js/builtins/bytes.h"
#include "core_js/bridges/abort_signals.h"
#include "core_js/bridges/connect_guard.h"
#include "core_js/bridges/fetch_host.h"
#include "core_js/bridges/host_bridges.h"
#include "core_js/builtins/json.h"
#include "core_js/webio/streams.h"
#include "core_js/builtins/typed_arrays.h"
#include "core_js/values/vm.h"
#include "core_js/host/event_queues.h"
#include "core_js/host/page_state.h"
#include "core_js/webio/net.h"
#include "core_js/builtins/member_access.h"
#include "core_js/builtins/promise.h"
#include "core_js/bridges/net.h"
#include "core_url/url.h"

namespace core_js::vm {

namespace {

Value arg(std::span<const Value> args, std::size_t i) { return i < args.size() ? args[i] : Value(); }

// The origin of the document ("null" when its URL has none or does not parse).
std::string document_origin() {
  const auto url = core_url::Url::parse(document_url());
  return url ? url->origin() : std::string("null");
}

std::string utf8_lossy(std::span<const std::uint8_t> bytes) {
  return core_base::sanitize_utf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The [name, value] entries of a Headers object's list.
void add_header_entries(const Value& headers, core_net::HeaderList& out) {
  const Value list = get_member(headers, "__hdrs__");
  if (!list.is_array()) return;
  for (const Value& entry : *list.array_data().borrow()) {
    if (!entry.is_array()) continue;
    auto pair = entry.array_data().borrow();
    if (pair->size() >= 2) out.emplace_back((*pair)[0].display_string(), (*pair)[1].display_string());
  }
}

// An ordinary object's own properties as headers: keys of two or more
// characters beginning "__" and callable values are skipped; a Headers object
// gives its entries instead.
core_net::HeaderList headers_of(const Value& headers) {
  core_net::HeaderList out;
  if (!headers.is_object()) return out;
  if (get_member(headers, "__hdrs__").is_array()) {
    add_header_entries(headers, out);
    return out;
  }
  for (const auto& [key, value] : *headers.props().borrow()) {
    const std::string_view name = key.view();
    if ((name.size() >= 2 && name.starts_with("__")) || is_callable(value)) continue;
    out.emplace_back(std::string(name), value.display_string());
  }
  return out;
}

// A Request object (as its constructor builds it): string "url" and "method"
// and a Headers object under "headers".
bool is_request_object(const Value& v) {
  return v.is_object() && get_member(v, "url").is_str() && get_member(v, "method").is_str() &&
         get_member(get_member(v, "headers"), "__hdrs__").is_array();
}

// The request mode of one fetch call: the init's "mode", else a Request
// input's, else cors; none for a value that names no mode.
std::optional<fetch_host::Mode> mode_of(const Value& input, std::span<const Value> args) {
  Value mode = is_request_object(input) ? get_member(input, "mode") : Value();
  if (args.size() >= 2 && args[1].is_object()) {
    if (const auto given = obj_get(*args[1].props().borrow(), "mode"); given && !given->is_undefined()) mode = *given;
  }
  if (mode.is_undefined()) return fetch_host::Mode::Cors;
  const std::string text = mode.display_string();
  if (text == "cors") return fetch_host::Mode::Cors;
  if (text == "no-cors") return fetch_host::Mode::NoCors;
  if (text == "same-origin") return fetch_host::Mode::SameOrigin;
  return std::nullopt;
}

// The request of one fetch call: a Request input gives its method, headers and
// body; the init's members, when present, win.
core_net::RequestInit request_of(const Value& input, std::span<const Value> args) {
  core_net::RequestInit init;
  init.method = "GET";
  if (is_request_object(input)) {
    init.method = std::string(get_member(input, "method").str().view());
    init.headers = headers_of(get_member(input, "headers"));
    init.body = request_body_bytes(get_member(input, "body"));
  }
  const Value options = arg(args, 1);
  if (args.size() < 2 || !options.is_object()) return init;
  const auto props = options.props().borrow();
  if (const auto method = obj_get(*props, "method"); method && method->is_str())
    init.method = std::string(method->str().view());
  if (const auto headers = obj_get(*props, "headers"); headers && headers->is_object())
    init.headers = headers_of(*headers);
  if (const auto body = obj_get(*props, "body")) init.body = request_body_bytes(*body);
  return init;
}

// ---- the fetched Response ----

// The body as a string, decoded when asked from the response's one buffer;
// valid UTF-8 goes into the string without a copy on the way.
Value fetched_body_text(const Value& self) {
  const auto id = bytes::buffer_id_of(get_member(self, "__body_buf"));
  const auto shared = id ? bytes::find(*id) : std::nullopt;
  if (!shared) return Value::string(std::string_view());
  const auto body = shared->borrow();
  const std::string_view text(reinterpret_cast<const char*>(body->data()), body->size());
  if (core_base::is_valid_utf8(text)) return Value::string(text);
  return Value::string(utf8_lossy(*body));
}

NativeResult fetched_text(const Value& self, std::span<const Value>) {
  return make_promise(fetched_body_text(self), 1);
}

NativeResult fetched_array_buffer(const Value& self, std::span<const Value>) {
  return make_promise(get_member(self, "__body_buf"), 1);
}

NativeResult fetched_json(const Value& self, std::span<const Value>) {
  const Value text = fetched_body_text(self);
  NativeResult parsed = json_parse(text.str().view());
  return parsed ? make_promise(std::move(*parsed), 1) : make_promise(std::move(parsed.error()), 2);
}

std::optional<Value> header_lookup(const Value& self, std::span<const Value> args) {
  if (!self.is_object()) return std::nullopt;
  return obj_get(self, "__h_" + core_base::to_ascii_lower(arg(args, 0).display_string()));
}

NativeResult fetched_header_get(const Value& self, std::span<const Value> args) {
  auto value = header_lookup(self, args);
  return value ? *value : Value::null();
}

NativeResult fetched_header_has(const Value& self, std::span<const Value> args) {
  return Value::boolean(header_lookup(self, args).has_value());
}

Value make_fetched_headers(const core_net::HeaderList& headers) {
  OwnedPairs entries;
  entries.reserve(headers.size() + 2);
  for (const auto& [name, value] : headers) entries.emplace_back("__h_" + core_base::to_ascii_lower(name), Value::string(value));
  entries.emplace_back("get", Value::native(&fetched_header_get));
  entries.emplace_back("has", Value::native(&fetched_header_has));
  return make_object(std::move(entries));
}

std::string_view type_name(fetch_host::ResponseType type) {
  switch (type) {
    case fetch_host::ResponseType::Cors: return "cors";
    case fetch_host::ResponseType::Opaque: return "opaque";
    case fetch_host::ResponseType::Basic: break;
  }
  return "basic";
}

// The body is held once, in the buffer that arrayBuffer() gives and the body
// stream's chunk views; text() and json() decode it when asked. An opaque
// response shows nothing of the other origin's answer: status 0, no headers,
// an empty body, no URL.
Value make_fetched_response(std::uint16_t status, fetch_host::FetchResponse response) {
  if (response.type == fetch_host::ResponseType::Opaque) {
    status = 0;
    response.headers.clear();
    response.body.clear();
    response.url.clear();
    response.redirected = false;
  }
  const bool ok = status != 0 && status < 400;
  const std::uint64_t size = response.body.size();
  const auto buffer = typed_arrays::new_buffer(std::move(response.body));
  Value chunk = typed_arrays::make_view(typed_arrays::Kind::Uint8, buffer, 0, size);
  return make_object(BorrowedPairs{
      {"__body_buf", bytes::make_array_buffer_over(buffer, size)},
      {"body", make_body_stream(chunk)},
      {"bodyUsed", Value::boolean(false)},
      {"status", Value::number(status)},
      {"ok", Value::boolean(ok)},
      {"headers", make_fetched_headers(response.headers)},
      {"text", Value::native(&fetched_text)},
      {"arrayBuffer", Value::native(&fetched_array_buffer)},
      {"json", Value::native(&fetched_json)},
      {"type", Value::string(type_name(response.type))},
      {"url", Value::string(std::move(response.url))},
      {"redirected", Value::boolean(response.redirected)},
  });
}

// The waiter of `id` taken out of its table, or none.
std::optional<Value> take(std::vector<std::pair<std::uint64_t, Value>>& table, std::uint64_t id) {
  auto it = std::find_if(table.begin(), table.end(), [&](const auto& entry) { return entry.first == id; });
  if (it == table.end()) return std::nullopt;
  Value waiter = std::move(it->second);
  table.erase(it);
  return waiter;
}

void deliver_image(const Value& element, const fetch_host::FetchDone& done) {
  if (element.kind() != value_access::ValueKind::Dom) return;
  const std::uint64_t doc_id = element.doc().handle().borrow()->doc_id();
  const core_dom::NodeId node = element.node_id();
  std::optional<ImageSize> size;
  if (done.result && done.status < 400) size = sniff_image_size(done.result->body);
  if (size) {
    set_dom_expando(doc_id, node, "naturalWidth", Value::number(size->width));
    set_dom_expando(doc_id, node, "naturalHeight", Value::number(size->height));
    net_pending().IMG_BODIES.insert_or_assign(std::pair{doc_id, node.index},
                                              std::make_shared<const std::vector<std::uint8_t>>(done.result->body));
  }
  set_dom_expando(doc_id, node, "complete", Value::boolean(true));
  host_event_queues().MEDIA_EVENTS.push_back(MediaEvent{node, size ? "load" : "error"});
}

Value type_error(std::string_view message) {
  const Value text = Value::string(message);
  return make_error("TypeError", std::span<const Value>(&text, 1));
}

// A fetch under an abort signal: the step that rejects it when the signal
// aborts, by request id.
struct SignalledFetch {
  std::uint64_t id = 0;
  Value signal;
  std::uint64_t step = 0;
};

std::vector<SignalledFetch>& signalled_fetches() {
  thread_local std::vector<SignalledFetch> FETCHES;
  return FETCHES;
}

std::optional<SignalledFetch> take_signalled(std::uint64_t id) {
  auto& list = signalled_fetches();
  auto it = std::find_if(list.begin(), list.end(), [&](const SignalledFetch& f) { return f.id == id; });
  if (it == list.end()) return std::nullopt;
  SignalledFetch found = std::move(*it);
  list.erase(it);
  return found;
}

// The request ran past the time-out it was given (not the client's own bounds).
bool timed_out(const std::string& error) { return error.find("request timed out") != std::string::npos; }

// Fetch standard: a network error rejects with a TypeError; what failed is
// its "cause", as node gives it.
void deliver_fetch(const Value& promise, fetch_host::FetchDone done) {
  if (!done.result) {
    Value error = type_error("Failed to fetch");
    promise_set(error, "cause", Value::string(done.result.error()));
    settle_promise(promise, false, std::move(error));
  }
  else settle_promise(promise, true, make_fetched_response(done.status, std::move(*done.result)));
}

// The abort signal of a fetch call: the init's "signal", else a Request
// input's; none for null or undefined.
std::optional<Value> signal_of(const Value& input, std::span<const Value> args) {
  Value signal = is_request_object(input) ? get_member(input, "signal") : Value();
  if (args.size() >= 2 && args[1].is_object()) {
    if (const auto given = obj_get(*args[1].props().borrow(), "signal"); given && !given->is_undefined()) signal = *given;
  }
  if (!signal.is_object()) return std::nullopt;
  return signal;
}

void deliver_xhr(const Value& xhr, const fetch_host::FetchDone& done) {
  if (done.result) xhr_fill_response(xhr, done.status, done.result->body, done.result->headers, done.result->url);
  else xhr_fill_response(xhr, 0, {}, {}, {});
  xhr_queue_events(xhr, xhr_outcome(xhr, done.result));
}

}  // namespace

NetPending& net_pending() {
  thread_local NetPending PENDING;
  return PENDING;
}

void reset_net_pending() {
  net_pending() = NetPending{};
  signalled_fetches().clear();
}

std::optional<bytes::ByteVector> request_body_bytes(const Value& v) {
  if (v.is_str()) {
    const std::string_view text = v.str().view();
    return bytes::ByteVector(text.begin(), text.end());
  }
  if (v.is_nullish()) return std::nullopt;
  if (auto raw = bytes::bytes_of(v)) return raw;
  const std::string text = v.display_string();
  return bytes::ByteVector(text.begin(), text.end());
}

// Fetch standard, 5.6 fetch(input, init), reduced: the modes cors, no-cors and
// same-origin, no credentials, no cache mode. Failures reject with a
// TypeError; an abort signal rejects the call with its reason, at once when it
// is aborted already, and takes the request out of flight; a timeout signal's
// time left goes with the request as its own time-out.
NativeResult js_fetch(const Value&, std::span<const Value> args) {
  const Value input = arg(args, 0);
  std::string text;
  if (is_request_object(input)) text = std::string(get_member(input, "url").str().view());
  else if (!args.empty()) text = input.display_string();
  const auto base = core_url::Url::parse(document_url());
  const auto url = core_url::Url::parse(text, base ? &*base : nullptr);
  if (!url) return make_promise(type_error("Failed to execute 'fetch' on 'Window': Failed to parse URL from " + text), 2);
  const auto mode = mode_of(input, args);
  if (!mode)
    return make_promise(type_error("Failed to execute 'fetch' on 'Window': The provided value is not a valid enum value of type RequestMode."), 2);
  const std::optional<Value> signal = signal_of(input, args);
  if (signal && signal_is_aborted(*signal)) return make_promise(get_member(*signal, "reason"), 2);
  core_net::RequestInit init = request_of(input, args);
  if (signal) init.timeout = signal_time_left(*signal);
  const std::string href = url->scheme == "data" ? text : url->href();
  const auto refusal = connect_refusal(*url, document_url());
  const std::uint64_t id = refusal ? fetch_host::start_refused(*refusal)
                                   : fetch_host::start(href, std::move(init), document_origin(), *mode);
  const Value promise = make_promise(Value(), 0);
  net_pending().FETCH_PENDING.emplace_back(id, promise);
  if (signal) {
    const std::uint64_t step = on_signal_abort(*signal, [id](const Value& reason) {
      take_signalled(id);
      const auto waiter = take(net_pending().FETCH_PENDING, id);
      if (!waiter) return;
      fetch_host::cancel(id);
      settle_promise(*waiter, false, reason);
    }, true);
    signalled_fetches().push_back(SignalledFetch{id, *signal, step});
  }
  return promise;
}

void deliver_fetch_done(fetch_host::FetchDone done) {
  NetPending& pending = net_pending();
  if (auto element = take(pending.IMG_PENDING, done.id)) return deliver_image(*element, done);
  if (auto signalled = take_signalled(done.id)) {
    // Run out of the time its signal gave: the signal aborts with a
    // TimeoutError, whose step rejects the call.
    if (!done.result && timed_out(done.result.error()) && signal_request_timed_out(signalled->signal)) {
      forget_abort_step(signalled->step);
      if (auto promise = take(pending.FETCH_PENDING, done.id)) settle_promise(*promise, false, get_member(signalled->signal, "reason"));
      return;
    }
    forget_abort_step(signalled->step);
  }
  if (auto promise = take(pending.FETCH_PENDING, done.id)) return deliver_fetch(*promise, std::move(done));
  if (auto xhr = take(pending.XHR_PENDING, done.id)) return deliver_xhr(*xhr, done);
}

}  // namespace core_js::vm
