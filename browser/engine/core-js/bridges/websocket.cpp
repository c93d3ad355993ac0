// The WebSocket script interface: a property bag naming a connection of the
// WebSocket host, and its send and close natives.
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

// The code and reason are not sent: the close frame carries 1000.
NativeResult websocket_close(const Value& self, std::span<const Value>) {
  if (const auto id = socket_id(self)) ws_host::close(*id);
  promise_set(self, "readyState", Value::number(2));
  return Value();
}

}  // namespace core_js::vm
