#pragma once
// Script networking and storage: the pending tables that match requests with
// their completions, request bodies, the image-size sniffer, the Request,
// Response and FormData constructors, XMLHttpRequest, IndexedDB and the script
// cookie jar. fetch itself, result delivery and the WebSocket natives are
// declared in host_bridges.h; Web Storage in vm_session.h.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core_js/builtins/bytes.h"
#include "core_js/dom/core.h"
#include "core_js/values/value_repr.h"
#include "core_net/response.h"

namespace core_js::vm {

using value_repr::NativeResult;
using value_repr::Value;

// ---------------------------------------------------------------------------
// Pending requests: (request id of fetch_host::start, waiter) in start order.

struct NetPending {
  std::vector<std::pair<std::uint64_t, Value>> IMG_PENDING;    // image elements
  std::vector<std::pair<std::uint64_t, Value>> FETCH_PENDING;  // fetch promises
  std::vector<std::pair<std::uint64_t, Value>> XHR_PENDING;    // XMLHttpRequest objects
};
NetPending& net_pending();
// A new page loads: every waiter of the previous one is forgotten.
void reset_net_pending();

// The bytes a script value sends as a request body: a string's UTF-8, nothing
// for undefined and null, a binary value's bytes, else the UTF-8 of its text form.
std::optional<bytes::ByteVector> request_body_bytes(const Value& v);

// ---------------------------------------------------------------------------
// Image size sniffing

struct ImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const ImageSize&, const ImageSize&) = default;
};
// The natural size read from the first bytes of PNG, GIF, BMP, WebP (VP8X, VP8L,
// VP8) and JPEG data, or 300x150 when "<svg" starts within the first 512
// bytes; nothing otherwise.
std::optional<ImageSize> sniff_image_size(std::span<const std::uint8_t> b);

// ---------------------------------------------------------------------------
// Request, Response and FormData

NativeResult request_construct(const Value& this_value, std::span<const Value> args);
NativeResult response_construct(const Value& this_value, std::span<const Value> args);
NativeResult form_data_construct(const Value& this_value, std::span<const Value> args);
// The [name, value] pairs a form submits, read from its controls' attributes.
std::vector<std::pair<std::string, std::string>> form_data_pairs(const DocHandle& handle, core_dom::NodeId form);

// ---------------------------------------------------------------------------
// XMLHttpRequest

// The `XMLHttpRequest` global: a new request object.
NativeResult xhr_construct(const Value& this_value, std::span<const Value> args);
NativeResult xhr_open(const Value& this_value, std::span<const Value> args);
NativeResult xhr_send(const Value& this_value, std::span<const Value> args);
NativeResult xhr_set_request_header(const Value& this_value, std::span<const Value> args);
// Applies a completed response (status 0, no bytes, no headers for a failure).
void xhr_fill_response(const Value& xhr, std::uint16_t status, std::span<const std::uint8_t> body,
                       const core_net::HeaderList& headers);
// The value `getResponseHeader` finds for `name` in a "_hdrs" text.
std::optional<std::string> xhr_header_lookup(std::string_view header_text, std::string_view name);

// ---------------------------------------------------------------------------
// IndexedDB

// The `indexedDB` global.
Value make_indexed_db();
// A plain request with that result, queued for delivery.
Value idb_request(Value result);
// (database, store) named by the receiver's "__idb_db" and "__idb_store".
std::pair<std::string, std::string> idb_names(const Value& receiver);
Value idb_store_handle(std::string_view database, std::string_view store);
// The automatic key counter of a restored store: one above the highest stored
// "auto-N", at least the record count.
std::uint64_t idb_next_auto_key(const std::vector<std::pair<std::string, Value>>& records);
// A new page loads: the automatic key counters start again from the stored records.
void reset_idb_counters();

// ---------------------------------------------------------------------------
// Script cookie jar

// Applies one `document.cookie` assignment to the page's jar.
void cookie_write(std::string_view text);
// The jar as `document.cookie` reads it: "name=value" joined by "; ".
std::string cookie_read();

// The member rows of the document's `cookie` and the window's storage members.
std::span<const DomMemberRow> web_net_member_rows();

}  // namespace core_js::vm
