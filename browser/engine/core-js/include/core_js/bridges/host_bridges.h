#pragma once
// The page-thread side of the host bridges: plugging the fetch, WebSocket and
// worker bridges into the event loop, the page-load reset of the bridges, and
// the script natives of fetch, WebSocket and BroadcastChannel.
#include <cstdint>
#include <span>

#include "core_js/bridges/fetch_host.h"
#include "core_js/interp/exec.h"

namespace core_js::vm {

// A bridge id from a script number: negative and NaN give 0, values past the
// range saturate.
std::uint64_t to_u64_saturating(double d);

// Installs this thread's host-event sources (idempotent).
void install_host_bridges();
// A new page loads: the previous page's WebSockets close, its workers stop,
// its requests no longer count, and the port table and queue are emptied.
void reset_host_bridges();

// fetch(url, init): a promise of a response object.
NativeResult js_fetch(const Value& this_value, std::span<const Value> args);
// Applies one completed request to the fetch promise registered under its id.
void deliver_fetch_done(fetch_host::FetchDone done);

// The WebSocket constructor and the send and close methods of its objects.
NativeResult websocket_construct(const Value& this_value, std::span<const Value> args);
NativeResult websocket_send(const Value& this_value, std::span<const Value> args);
NativeResult websocket_close(const Value& this_value, std::span<const Value> args);

// The inert BroadcastChannel constructor: there is no other browsing context
// on the thread to broadcast to.
NativeResult broadcast_channel_construct(const Value& this_value, std::span<const Value> args);

}  // namespace core_js::vm
