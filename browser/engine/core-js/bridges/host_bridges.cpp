// The page-thread side of the host bridges and the BroadcastChannel native;
// fetch and WebSocket objects live in fetch.cpp and websocket.cpp.
#include "core_js/bridges/host_bridges.h"

#include <algorithm>
#include <limits>
#include <map>

#include "core_base/text.h"
#include "core_js/bridges/abort_signals.h"
#include "core_js/builtins/bytes.h"
#include "core_js/builtins/json.h"
#include "core_js/bridges/message_channel.h"
#include "core_js/values/value_access.h"
#include "core_js/values/vm.h"
#include "core_js/host/event_queues.h"
#include "core_js/host/page_state.h"
#include "core_js/webio/net.h"
#include "core_js/bridges/worker_host.h"
#include "core_js/bridges/ws_host.h"
#include "core_js/builtins/member_access.h"
#include "core_js/builtins/promise.h"
#include "core_js/bridges/net.h"
#include "core_url/url.h"

namespace core_js::vm {

namespace {

// A missing argument reads as a default-constructed Value, so natives can index past the arguments
// the script passed without a bounds check of their own.
Value arg(std::span<const Value> args, std::size_t i) { return i < args.size() ? args[i] : Value(); }

// Takes the event by value so that its text can be moved out. Kinds are mapped by name, so the two
// enums need not share numeric values. The switch has no default: a kind added to WsEvt needs a
// case here, or the result keeps the kind WsEvent starts with.
WsEvent to_loop_event(ws_host::WsEvt e) {
  WsEvent out;
  out.text = std::move(e.text);
  out.binary = e.binary;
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
  // Written as a negated comparison so that NaN, which compares false with everything, yields 0
  // along with zero and negatives.
  if (!(d > 0)) return 0;
  // The literal rounds to 2^64 as a double, so this catches every value the cast could not
  // represent, infinity included. The largest double below it, 2^64 - 2048, still fits; a fraction
  // is truncated, so 3.9 gives 3.
  if (d >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(d);
}

// Only assigns slots in the shared HostSources, so running it again, as reset_host_bridges does,
// replaces them with the same functions.
void install_host_bridges() {
  HostSources& s = host_sources();
  s.next_websocket_event = []() -> std::optional<std::pair<std::uint64_t, WsEvent>> {
    auto e = ws_host::next_event();
    if (!e) return std::nullopt;
    return std::pair{e->first, to_loop_event(std::move(e->second))};
  };
  s.forget_websocket = &ws_host::forget;
  s.websockets_open = &ws_host::connection_count;
  s.next_worker_event = []() -> std::optional<std::pair<std::uint64_t, WorkerEvent>> {
    auto e = worker_host::next_event();
    if (!e) return std::nullopt;
    return std::pair{e->first, to_loop_event(std::move(e->second))};
  };
  s.forget_worker = &worker_host::forget;
  // Delivers at most one completion per call; true tells the caller that one was delivered.
  // poll_done has already discarded records of cancelled requests and earlier generations, so
  // false means none is left for the current page.
  s.deliver_fetch = [](Vm&, std::span<const Op>) {
    auto done = fetch_host::poll_done();
    if (!done) return false;
    deliver_fetch_done(std::move(*done));
    return true;
  };
  s.fetch_in_flight = &fetch_host::in_flight;
  s.any_worker_alive = &worker_host::any_alive;
  s.worker_events_delivered = &worker_host::delivered;
}

void reset_host_bridges() {
  install_host_bridges();
  ws_host::close_all();
  worker_host::terminate_all();
  // Request threads are not joined here. Raising the generation makes in_flight stop counting
  // earlier requests at once, and poll_done drops their records when they arrive; ids keep
  // counting up, so a late record cannot match a new request.
  fetch_host::next_generation();
  reset_net_pending();
  reset_abort_signals();
  reset_idb_counters();
  message_channel::reset();
}

// ---- BroadcastChannel ----

NativeResult broadcast_channel_construct(const Value&, std::span<const Value> args) {
  // The name is converted to a string once, at construction. The object keeps no link to other
  // channels of the same name.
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
