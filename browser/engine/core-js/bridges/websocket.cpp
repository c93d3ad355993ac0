// The WebSocket script interface: a property bag naming a connection of the
// WebSocket host, and its send and close natives.
#include <algorithm>
#include <cmath>

#include "core_base/text.h"
#include "core_js/bridges/host_bridges.h"
#include "core_js/values/vm.h"
#include "core_js/host/event_queues.h"
#include "core_js/host/page_state.h"
#include "core_js/bridges/ws_host.h"
#include "core_js/bridges/connect_guard.h"
#include "core_js/builtins/member_access.h"
#include "core_js/builtins/bytes.h"
#include "core_js/builtins/promise.h"
#include "core_js/webio/web_files.h"
#include "core_net/websocket.h"
#include "core_url/url.h"

namespace core_js::vm {

namespace {

Value arg(std::span<const Value> args, std::size_t i) { return i < args.size() ? args[i] : Value(); }

std::optional<std::uint64_t> socket_id(const Value& socket) {
  const Value id = get_member(socket, "__wsId__");
  if (!id.is_number()) return std::nullopt;
  return to_u64_saturating(id.as_number());
}

NativeResult websocket_add_listener(const Value& self, std::span<const Value> args) {
  if (self.is_object()) obj_set(*self.props().borrow_mut(), "on" + arg(args, 0).display_string(), arg(args, 1));
  return Value();
}

NativeResult websocket_remove_listener(const Value& self, std::span<const Value> args) {
  if (self.is_object()) obj_set(*self.props().borrow_mut(), "on" + arg(args, 0).display_string(), Value::null());
  return Value();
}

}  // namespace

// WebSockets standard, "new WebSocket(url)", reduced: the URL text goes to the
// host unresolved; the handshake carries the document's origin. The page's
// connect check (connect_guard.h) may refuse it first.
NativeResult websocket_construct(const Value&, std::span<const Value> args) {
  const std::string url = arg(args, 0).display_string();
  const std::string page_url = document_url();
  const auto page = core_url::Url::parse(page_url);
  const auto target = core_url::Url::parse(url);
  const auto refusal = target ? connect_refusal(*target, page_url) : std::nullopt;
  const std::uint64_t id = refusal ? ws_host::open_refused(*refusal)
                                   : ws_host::open(url, page ? page->origin() : std::string("null"));
  Value socket = make_object(BorrowedPairs{{"__wsId__", Value::number(static_cast<double>(id))},
                                           {"url", Value::string(url)},
                                           {"readyState", Value::number(0)},
                                           {"bufferedAmount", Value::number(0)},
                                           {"binaryType", Value::string("blob")},
                                           {"CONNECTING", Value::number(0)},
                                           {"OPEN", Value::number(1)},
                                           {"CLOSING", Value::number(2)},
                                           {"CLOSED", Value::number(3)},
                                           {"onopen", Value::null()},
                                           {"onmessage", Value::null()},
                                           {"onerror", Value::null()},
                                           {"onclose", Value::null()},
                                           {"send", Value::native(&websocket_send)},
                                           {"close", Value::native(&websocket_close)},
                                           {"addEventListener", Value::native(&websocket_add_listener)},
                                           {"removeEventListener", Value::native(&websocket_remove_listener)}});
  host_object_registries().WS_OBJECTS.emplace_back(id, socket);
  return socket;
}

// A Blob, an ArrayBuffer or a view of one goes out as a binary message, any
// other value as the text of its string form.
NativeResult websocket_send(const Value& self, std::span<const Value> args) {
  const auto id = socket_id(self);
  if (!id) return Value();
  const Value data = arg(args, 0);
  std::optional<bytes::ByteVector> binary;
  if (web_files::is_blob(data)) {
    binary = web_files::blob_bytes(data);
  } else if (data.is_object() && bytes::buffer_id_of(data)) {
    binary = bytes::bytes_of(data);
  }
  if (binary) {
    ws_host::send(*id, std::string_view(reinterpret_cast<const char*>(binary->data()), binary->size()), true);
  } else {
    ws_host::send(*id, data.display_string());
  }
  return Value();
}

namespace {

// A DOMException of the given name and legacy code.
Value dom_error(std::string_view name, double code, std::string_view message) {
  const Value text = Value::string(message);
  Value error = make_error(name, std::span<const Value>(&text, 1));
  promise_set(error, "code", Value::number(code));
  return error;
}

// WebIDL's [Clamp] unsigned short: NaN is 0, halves round to even.
std::uint16_t clamped_u16(double n) {
  if (std::isnan(n)) return 0;
  return static_cast<std::uint16_t>(std::nearbyint(std::clamp(n, 0.0, 65535.0)));
}

}  // namespace

// WebSockets standard, close(code, reason): a code other than 1000 or
// 3000-4999 throws InvalidAccessError, a reason over 123 bytes of UTF-8 a
// SyntaxError; a reason without a code goes with 1000, neither gives a close
// frame without a body. A socket already closing or closed is left alone.
NativeResult websocket_close(const Value& self, std::span<const Value> args) {
  std::optional<std::uint16_t> code;
  if (!arg(args, 0).is_undefined()) {
    code = clamped_u16(arg(args, 0).to_number());
    if (*code != 1000 && (*code < 3000 || *code > 4999)) {
      return std::unexpected(dom_error("InvalidAccessError", 15,
                                       "Failed to execute 'close' on 'WebSocket': The close code must be either 1000, "
                                       "or between 3000 and 4999. " + std::to_string(*code) + " is neither."));
    }
  }
  std::string reason;
  if (!arg(args, 1).is_undefined()) {
    reason = arg(args, 1).display_string();
    if (reason.size() > core_net::websocket::MAX_CLOSE_REASON) {
      return std::unexpected(dom_error("SyntaxError", 12,
                                       "Failed to execute 'close' on 'WebSocket': The close reason must not be "
                                       "greater than " + std::to_string(core_net::websocket::MAX_CLOSE_REASON) +
                                       " UTF-8 bytes."));
    }
    if (!code) code = 1000;
  }
  const Value state = get_member(self, "readyState");
  if (state.is_number() && state.as_number() >= 2) return Value();
  if (const auto id = socket_id(self)) ws_host::close(*id, code, std::move(reason));
  promise_set(self, "readyState", Value::number(2));
  return Value();
}

}  // namespace core_js::vm
