#pragma once
// The script side of the network and storage bridges: the pending tables that
// match requests with their completions, request bodies, XMLHttpRequest and
// IndexedDB.
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core_js/bridges/fetch_host.h"
#include "core_js/builtins/bytes.h"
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
  // The body of each image element's last successful load, by (document id,
  // node index): what a canvas draws of an image whose source a script set.
  std::map<std::pair<std::uint64_t, std::size_t>, std::shared_ptr<const std::vector<std::uint8_t>>> IMG_BODIES;
};
NetPending& net_pending();
// A new page loads: every waiter of the previous one is forgotten.
void reset_net_pending();

// The bytes a script value sends as a request body: a string's UTF-8, nothing
// for undefined and null, a binary value's bytes, else the UTF-8 of its text form.
std::optional<bytes::ByteVector> request_body_bytes(const Value& v);

// ---------------------------------------------------------------------------
// XMLHttpRequest

// The `XMLHttpRequest` global: a new request object.
NativeResult xhr_construct(const Value& this_value, std::span<const Value> args);
NativeResult xhr_open(const Value& this_value, std::span<const Value> args);
NativeResult xhr_send(const Value& this_value, std::span<const Value> args);
NativeResult xhr_set_request_header(const Value& this_value, std::span<const Value> args);
// Applies a completed response (status 0, no bytes, no headers and no URL for
// a failure); `url` is the final URL after redirects ("responseURL").
void xhr_fill_response(const Value& xhr, std::uint16_t status, std::span<const std::uint8_t> body,
                       const core_net::HeaderList& headers, std::string_view url);
// The events that end a request: readystatechange, the outcome ("load",
// "error", "timeout" or "abort"), loadend, queued in that order.
void xhr_queue_events(const Value& xhr, std::string_view outcome);
// The outcome of a completed request: "load", "timeout" when it ran out of the
// request's own time-out, else "error".
std::string_view xhr_outcome(const Value& xhr, const std::expected<fetch_host::FetchResponse, std::string>& result);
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

}  // namespace core_js::vm
