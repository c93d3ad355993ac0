// XMLHttpRequest as a property bag: open, setRequestHeader and send fill its
// own properties; the response is applied by xhr_fill_response, either inside
// send (synchronous requests) or when the fetch host's completion arrives. Its
// events always go through the event loop, never out of send itself.
#include <algorithm>
#include <chrono>

#include "core_base/text.h"
#include "core_base/utf8.h"
#include "core_js/builtins/bytes.h"
#include "core_js/bridges/abort_signals.h"
#include "core_js/bridges/connect_guard.h"
#include "core_js/bridges/fetch_host.h"
#include "core_js/values/vm.h"
#include "core_js/host/event_queues.h"
#include "core_js/host/page_state.h"
#include "core_js/webio/net.h"
#include "core_js/builtins/member_access.h"
#include "core_js/builtins/promise.h"
#include "core_js/bridges/net.h"
#include "core_net/client.h"
#include "core_url/url.h"

namespace core_js::vm {

namespace {

// A missing argument reads as undefined, so the natives below can ask for an index without
// checking how many arguments the script passed.
Value arg(std::span<const Value> args, std::size_t i) { return i < args.size() ? args[i] : Value(); }

// Precondition: xhr is an object, which the callers test first. The value is already computed when
// the mutable borrow of the properties begins, so the borrow covers just this one store.
void set(const Value& xhr, std::string_view key, Value value) {
  obj_set(*xhr.props().borrow_mut(), key, std::move(value));
}

// Scripts can overwrite the underscore properties. A value that is not a string gives the fallback
// and is not converted.
std::string string_member_or(const Value& xhr, std::string_view key, std::string_view fallback) {
  const Value v = get_member(xhr, key);
  return v.is_str() ? std::string(v.str().view()) : std::string(fallback);
}

// XMLHttpRequest standard, abort(): a request in flight leaves it and ends
// with readystatechange, abort and loadend; the state is then UNSENT.
NativeResult xhr_abort(const Value& self, std::span<const Value>) {
  if (!self.is_object()) return Value();
  auto& pending = net_pending().XHR_PENDING;
  const auto it = std::find_if(pending.begin(), pending.end(), [&](const auto& entry) { return entry.second == self; });
  // With nothing in flight, abort queues no events and clears no response fields; it just puts
  // readyState back to 0.
  if (it != pending.end()) {
    // The id is read out of the entry before erase invalidates the iterator.
    fetch_host::cancel(it->first);
    pending.erase(it);
    // Resets status, body, headers and URL as for a failed request. This also sets readyState to
    // 4, which the store at the end of the function replaces with 0.
    xhr_fill_response(self, 0, {}, {}, {});
    auto& queue = host_event_queues().MSE_PENDING;
    queue.push_back(TargetEvent{self, "readystatechange"});
    queue.push_back(TargetEvent{self, "abort"});
    queue.push_back(TargetEvent{self, "loadend"});
  }
  set(self, "readyState", Value::number(0));
  return Value();
}

NativeResult xhr_all_headers(const Value& self, std::span<const Value>) { return get_member(self, "_hdrs"); }

NativeResult xhr_get_header(const Value& self, std::span<const Value> args) {
  auto value = xhr_header_lookup(get_member(self, "_hdrs").display_string(), arg(args, 0).display_string());
  return value ? Value::string(std::move(*value)) : Value::null();
}

// A listener lives in the same slot as the handler property: addEventListener("load", f) stores f
// as "onload". A later listener for that event, or an assignment to onload, therefore replaces it.
NativeResult xhr_add_listener(const Value& self, std::span<const Value> args) {
  if (self.is_object()) set(self, "on" + arg(args, 0).display_string(), arg(args, 1));
  return Value();
}

// The slot is found by event name alone; the function passed as second argument is not read.
NativeResult xhr_remove_listener(const Value& self, std::span<const Value> args) {
  if (self.is_object()) set(self, "on" + arg(args, 0).display_string(), Value::null());
  return Value();
}

// Each header becomes "name: value" plus CRLF, the last one included. xhr_header_lookup splits on
// exactly this form, so the two must change together.
std::string header_text(const core_net::HeaderList& headers) {
  std::string out;
  for (const auto& [name, value] : headers) out += name + ": " + value + "\r\n";
  return out;
}

// Step 1 of send: the "_hdr_" properties in property order.
core_net::HeaderList request_headers(const Value& xhr) {
  core_net::HeaderList out;
  for (const auto& [key, value] : *xhr.props().borrow()) {
    const std::string_view name = key.view();
    // The prefix is five characters long: "_hdr_x-id" goes out as the header "x-id". Keys without
    // it, such as "_url" or "_hdrs", are not headers.
    if (name.size() >= 5 && name.starts_with("_hdr_")) out.emplace_back(std::string(name.substr(5)), value.display_string());
  }
  return out;
}

// The request's own time-out: its "timeout" member when a positive number of
// milliseconds.
std::optional<std::chrono::milliseconds> xhr_timeout(const Value& xhr) {
  const double ms = get_member(xhr, "timeout").to_number();
  // Written as a negated comparison so that NaN, from a timeout that is not a number, also means
  // no time-out. The upper bound keeps the cast to a 64-bit integer in range. 0 and 0.5 give none;
  // 1500.7 gives 1500 ms.
  if (!(ms >= 1) || ms > 1e12) return std::nullopt;
  return std::chrono::milliseconds(static_cast<std::int64_t>(ms));
}

}  // namespace

// The outcome event sits between readystatechange and loadend. Handlers run later from the queue
// and read the result off the object, so the response must be filled in by then.
void xhr_queue_events(const Value& xhr, std::string_view outcome) {
  auto& queue = host_event_queues().MSE_PENDING;
  queue.push_back(TargetEvent{xhr, "readystatechange"});
  queue.push_back(TargetEvent{xhr, std::string(outcome)});
  queue.push_back(TargetEvent{xhr, "loadend"});
}

std::string_view xhr_outcome(const Value& xhr, const std::expected<fetch_host::FetchResponse, std::string>& result) {
  // Any response that arrived counts as "load", whatever its HTTP status; a 404 is not an "error".
  if (result) return "load";
  // The time-out is recognised by the wording of the error text, so that wording must stay in step
  // with the code producing it. It counts as "timeout" only if the object still has a usable
  // timeout of its own.
  return result.error().find("request timed out") != std::string::npos && xhr_timeout(xhr) ? "timeout" : "error";
}

namespace {

// Steps 5 to 7: the exchange on the page thread, under the same request policy
// as an asynchronous send (the connect check, CORS, preflight, Origin, the page
// load's blocker).
// A request that runs out of its time-out throws a TimeoutError from send.
NativeResult send_blocking(const Value& xhr, const core_url::Url& url, core_net::RequestInit init,
                           std::optional<std::string> refusal) {
  const auto page = core_url::Url::parse(document_url());
  // A refusal becomes a failed result without any fetch, so the code below treats it like a
  // network failure. A page URL that does not parse sends the origin "null".
  const fetch_host::FetchDone done =
      refusal ? fetch_host::FetchDone{0, 0, std::unexpected(std::move(*refusal))}
              : fetch_host::fetch_now(url.href(), std::move(init), page ? page->origin() : std::string("null"));
  if (done.result) xhr_fill_response(xhr, done.status, done.result->body, done.result->headers, done.result->url);
  else xhr_fill_response(xhr, 0, {}, {}, {});
  const std::string_view outcome = xhr_outcome(xhr, done.result);
  xhr_queue_events(xhr, outcome);
  // Other failures return normally, with status 0 and a queued "error". xhr_open rejects a
  // synchronous request whose timeout is already set, so this case arises when script sets timeout
  // after open. The events are queued even though send throws.
  if (outcome == "timeout")
    return std::unexpected(dom_exception("TimeoutError", "Failed to execute 'send' on 'XMLHttpRequest': The request timed out."));
  return Value();
}

}  // namespace

NativeResult xhr_construct(const Value&, std::span<const Value>) {
  const Value inert = Value::native(&noop_native);
  // Request state is kept in own properties with a leading underscore. "_async" is absent until
  // open stores it, and xhr_send takes its absence as asynchronous.
  return make_object(BorrowedPairs{
      {"readyState", Value::number(0)},
      {"status", Value::number(0)},
      {"responseText", Value::string("")},
      {"_method", Value::string("GET")},
      {"_url", Value::string("")},
      {"open", Value::native(&xhr_open)},
      {"send", Value::native(&xhr_send)},
      {"setRequestHeader", Value::native(&xhr_set_request_header)},
      {"statusText", Value::string("")},
      {"response", Value::string("")},
      {"responseType", Value::string("")},
      {"responseURL", Value::string("")},
      {"withCredentials", Value::boolean(false)},
      {"timeout", Value::number(0)},
      {"_hdrs", Value::string("")},
      {"upload", make_object(BorrowedPairs{{"addEventListener", Value::native(&noop_native)},
                                           {"removeEventListener", Value::native(&noop_native)}})},
      {"abort", Value::native(&xhr_abort)},
      {"getAllResponseHeaders", Value::native(&xhr_all_headers)},
      {"getResponseHeader", Value::native(&xhr_get_header)},
      {"addEventListener", Value::native(&xhr_add_listener)},
      {"removeEventListener", Value::native(&xhr_remove_listener)},
  });
}

NativeResult xhr_open(const Value& self, std::span<const Value> args) {
  if (!self.is_object()) return Value();
  set(self, "_method", Value::string(args.empty() ? std::string("GET") : args[0].display_string()));
  set(self, "_url", Value::string(args.size() < 2 ? std::string() : args[1].display_string()));
  // Only the boolean false asks for a synchronous request; a missing argument, undefined or 0
  // stays asynchronous.
  const bool sync = args.size() >= 3 && args[2].is_bool() && !args[2].is_true();
  // XMLHttpRequest standard, open(): a document's synchronous request takes
  // no time-out.
  if (sync && xhr_timeout(self))
    return std::unexpected(dom_exception("InvalidAccessError",
        "Failed to execute 'open' on 'XMLHttpRequest': Synchronous requests must not set a timeout."));
  set(self, "_async", Value::boolean(!sync));
  set(self, "readyState", Value::number(1));
  return Value();
}

// Lower-casing gives names that differ only in case one property: "X-Id" and then "x-id" both
// write "_hdr_x-id", and the later value stands.
NativeResult xhr_set_request_header(const Value& self, std::span<const Value> args) {
  if (!self.is_object()) return Value();
  set(self, "_hdr_" + core_base::to_ascii_lower(arg(args, 0).display_string()), Value::string(arg(args, 1).display_string()));
  return Value();
}

NativeResult xhr_send(const Value& self, std::span<const Value> args) {
  if (!self.is_object()) return Value();
  const std::string url_text = string_member_or(self, "_url", "");
  core_net::RequestInit init;
  init.method = string_member_or(self, "_method", "GET");
  init.headers = request_headers(self);
  const auto base = core_url::Url::parse(document_url());
  // Relative URLs resolve against the document's URL; if that does not parse, there is no base.
  const auto url = core_url::Url::parse(url_text, base ? &*base : nullptr);
  if (!url) return Value();
  init.body = request_body_bytes(arg(args, 0));
  init.timeout = xhr_timeout(self);
  // Worked out before the branch, so blocking and asynchronous sends obey the same connect check.
  auto refusal = connect_refusal(*url, document_url());
  const Value async = get_member(self, "_async");
  if (async.is_bool() && !async.is_true()) return send_blocking(self, *url, std::move(init), std::move(refusal));
  const auto origin = core_url::Url::parse(document_url());
  // A refused request also gets an id, so its failure is delivered as a completion and not out of
  // send.
  const std::uint64_t id =
      refusal ? fetch_host::start_refused(std::move(*refusal))
              : fetch_host::start(url->href(), std::move(init), origin ? origin->origin() : std::string("null"));
  // Pairs the id with its object; xhr_abort searches this list by object to find the id to cancel.
  net_pending().XHR_PENDING.emplace_back(id, self);
  return Value();
}

void xhr_fill_response(const Value& xhr, std::uint16_t status, std::span<const std::uint8_t> body,
                       const core_net::HeaderList& headers, std::string_view url) {
  if (!xhr.is_object()) return;
  // The text is always built, even for "arraybuffer", because responseText is filled either way.
  // Invalid UTF-8 is repaired here, while the array buffer takes the raw bytes.
  std::string text = core_base::sanitize_utf8(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
  const Value type = get_member(xhr, "responseType");
  // Every other responseType gets the text in "response". That store copies the string and must
  // precede the responseText store, which moves it away.
  const bool binary = type.is_str() && type.str().view() == "arraybuffer";
  set(xhr, "status", Value::number(status));
  set(xhr, "response", binary ? bytes::make_array_buffer(bytes::ByteVector(body.begin(), body.end())) : Value::string(text));
  set(xhr, "responseText", Value::string(std::move(text)));
  set(xhr, "_hdrs", Value::string(header_text(headers)));
  set(xhr, "responseURL", Value::string(url));
  set(xhr, "readyState", Value::number(4));
}

// Returns the first matching header, ignoring case. For "a: 1" and "b: 2", each ended by CRLF, and
// the name "B": the first line ends at 4 and does not match, start becomes 6, and the second line
// yields "2".
std::optional<std::string> xhr_header_lookup(std::string_view header_text, std::string_view name) {
  const std::string wanted = core_base::to_ascii_lower(name);
  std::size_t start = 0;
  while (true) {
    const std::size_t end = header_text.find("\r\n", start);
    const std::string_view line = header_text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // Splitting at the first colon keeps later colons in the value, as in a URL. A line without a
    // colon is skipped.
    if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
      if (core_base::eq_ignore_ascii_case(core_base::trim_ascii_whitespace(line.substr(0, colon)), wanted))
        return std::string(core_base::trim_ascii_whitespace(line.substr(colon + 1)));
    }
    // After the final CRLF, start equals the text's length: the last line is empty, nothing
    // matches, and the search ends here.
    if (end == std::string_view::npos) return std::nullopt;
    start = end + 2;
  }
}

}  // namespace core_js::vm
