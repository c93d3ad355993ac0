// The Web platform globals of the name table: window functions and values,
// location, navigator and history, timers, storage, network and media
// constructors, performance, console, the crypto object (crypto_global.cpp)
// and the host hooks of the preludes and the debugger. Interfaces this engine does not implement yet are
// bound to the shared natives, so every name exists.
#include <chrono>
#include <cmath>

#include "boot_globals_internal.h"
#include "core_js/dom_core.h"
#include "core_js/host_bridges.h"
#include "core_js/worker_host.h"
#include "core_js/json.h"
#include "core_js/vm_console.h"
#include "core_js/vm_map_set.h"
#include "core_js/vm_event_loop.h"
#include "core_js/vm_session.h"
#include "core_js/streams.h"
#include "core_js/web_headers.h"
#include "core_js/web_net.h"
#include "core_js/web_url.h"
#include "core_url/url.h"

namespace core_js::vm::globals_build {

namespace {

// Binds the Web platform names into the global table, group by group, from objects built here and
// natives supplied by other modules. Location and history members are functions that look at the
// document URL and the page registries when they are called, so they follow the current page
// instead of the moment the table was built. Navigator values and many other members are constants
// or shared natives with a fixed answer. The clock helper returns fractional milliseconds from a
// steady clock, so only differences between two readings mean anything.
double monotonic_ms() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// Milliseconds since the page's time origin, taken at first use.
NativeResult performance_now(const Value&, std::span<const Value>) {
  // Held by reference, so the assignment below is stored with the page and later calls measure
  // from the same origin.
  auto& origin = page_registries().PERF_ORIGIN;
  const double now = monotonic_ms();
  // The clock is read before this test, so the first call returns exactly 0. If the origin is set
  // at 500 ms and the next reading is 512.5 ms, that call returns 12.5. Changes to the system's
  // wall clock do not affect the result.
  if (!origin) origin = now;
  return Value::number(now - *origin);
}

// Works on the receiver, so the one native can serve performance, its timing object and its
// navigation object.
NativeResult performance_to_json(const Value& self, std::span<const Value>) { return plain_snapshot(self); }

// Answers -1 whatever the arguments. The WebAssembly grow hook uses it, and -1 is also how
// WebAssembly's own memory.grow reports failure.
NativeResult minus_one(const Value&, std::span<const Value>) { return Value::number(-1); }

// A string literal cannot be a template argument itself, so its characters are copied into this
// type, which can. The array has to stay public for the type to be allowed there.
template <std::size_t N>
struct Member {
  char text[N];
  // N is deduced from the literal and counts the terminating zero, so "href" gives 5. Copying all
  // N characters keeps the terminator, which lets text be read as a C string.
  constexpr Member(const char (&s)[N]) { std::copy_n(s, N, text); }
};

// Each member name produces its own plain function with the name built in, so fn can take its
// address and no state has to be captured. The text is looked up again at each call.
template <Member M>
NativeResult location_getter(const Value&, std::span<const Value>) {
  return Value::string(location_component(M.text));
}

// Counts the entries at the time of the call, so a change to the history stack shows up at the
// next read.
NativeResult history_length(const Value&, std::span<const Value>) {
  return Value::number(static_cast<double>(page_registries().HISTORY_STACK.size()));
}

NativeResult history_state(const Value&, std::span<const Value>) {
  const auto& r = page_registries();
  // The bounds test covers an empty stack as well as an index past the end; both give null instead
  // of reading outside the stack.
  return r.HISTORY_INDEX < r.HISTORY_STACK.size() ? r.HISTORY_STACK[r.HISTORY_INDEX].state : Value::null();
}

// Builds location from functions, not stored strings, so there is nothing here to refresh when the
// document URL changes. The listed setters and the assign, replace and reload members are no-ops:
// script can call them, and the document URL stays as it is.
Value make_location() {
  // The same function value serves as the href getter and as toString, so both give the same text.
  const Value href = fn(&location_getter<"href">);
  return obj({{"__get_href", href},
              {"__get_protocol", fn(&location_getter<"protocol">)},
              {"__get_host", fn(&location_getter<"host">)},
              {"__get_hostname", fn(&location_getter<"hostname">)},
              {"__get_port", fn(&location_getter<"port">)},
              {"__get_pathname", fn(&location_getter<"pathname">)},
              {"__get_search", fn(&location_getter<"search">)},
              {"__get_hash", fn(&location_getter<"hash">)},
              {"__get_origin", fn(&location_getter<"origin">)},
              {"toString", href},
              {"__set_hash", noop()},
              {"__set_search", noop()},
              {"__set_pathname", noop()},
              {"assign", noop()},
              {"replace", noop()},
              {"reload", noop()},
              {"ancestorOrigins", obj({{"length", Value::number(0)},
                                       {"item", null_fn()},
                                       {"contains", fn(&constant::false_)}})}});
}

// Also the source of appVersion in make_navigator. The major version 131 is repeated in the brand
// list there, and the two have to change together.
constexpr std::string_view USER_AGENT =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0.0.0 "
    "Safari/537.36";

// Everything here is a constant, so script sees the same navigator on any host: 8 for
// hardwareConcurrency is not measured from the machine. The platform values, MacIntel and macOS,
// describe the same system as USER_AGENT and must stay consistent with it.
Value make_navigator() {
  auto brand = [](std::string_view name) {
    return obj({{"brand", Value::string(name)}, {"version", Value::string("131")}});
  };
  Value ua_data = obj({{"brands", Value::array({brand("Chromium"), brand("Google Chrome")})},
                       {"mobile", Value::boolean(false)},
                       {"platform", Value::string("macOS")},
                       {"getHighEntropyValues", fn(&constant::promise_undefined)},
                       {"toJSON", fn(&constant::empty_object)}});
  // appVersion is cut from USER_AGENT by dropping the length of "Mozilla/", 8 characters, so it
  // begins with "5.0 (Macintosh" and follows any later edit of the constant. The cut relies on the
  // constant starting with that prefix.
  return obj({{"userAgent", Value::string(USER_AGENT)},
              {"appName", Value::string("Netscape")},
              {"appVersion", Value::string(USER_AGENT.substr(std::string_view("Mozilla/").size()))},
              {"appCodeName", Value::string("Mozilla")},
              {"product", Value::string("Gecko")},
              {"platform", Value::string("MacIntel")},
              {"vendor", Value::string("Google Inc.")},
              {"language", Value::string("en-US")},
              {"languages", Value::array({Value::string("en-US")})},
              {"onLine", Value::boolean(true)},
              {"cookieEnabled", Value::boolean(true)},
              {"hardwareConcurrency", Value::number(8)},
              {"sendBeacon", fn(&constant::true_)},
              {"permissions", obj({{"query", fn(&constant::promise_undefined)}})},
              {"deviceMemory", Value::number(8)},
              {"maxTouchPoints", Value::number(0)},
              {"webdriver", Value::boolean(false)},
              {"doNotTrack", Value::null()},
              {"pdfViewerEnabled", Value::boolean(true)},
              {"userAgentData", std::move(ua_data)},
              {"clipboard", obj({{"writeText", fn(&constant::promise_undefined)},
                                 {"readText", fn(&constant::promise_empty_string)}})},
              {"mediaDevices", obj({{"enumerateDevices", fn(&constant::promise_empty_array)}})},
              {"serviceWorker", obj({{"register", fn(&constant::promise_undefined)}})},
              {"storage", obj({{"estimate", fn(&constant::promise_undefined)}})}});
}

// Length and state are read from the page registries through getters. The methods that would push,
// replace or travel are no-ops, so calling them leaves those registries untouched.
Value make_history() {
  return obj({{"scrollRestoration", Value::string("auto")},
              {"__get_length", fn(&history_length)},
              {"__get_state", fn(&history_state)},
              {"pushState", noop()},
              {"replaceState", noop()},
              {"back", noop()},
              {"forward", noop()},
              {"go", noop()}});
}

// Mixes two kinds of members. Navigation, network and load event times are stored zeros, while the
// names with the __get_ prefix hold the date_now native and so get their value when that function
// is called.
Value make_timing() {
  BorrowedPairs members;
  for (std::string_view name : {"navigationStart", "unloadEventStart", "unloadEventEnd", "redirectStart",
                                "redirectEnd", "fetchStart", "domainLookupStart", "domainLookupEnd", "connectStart",
                                "connectEnd", "secureConnectionStart", "requestStart", "responseStart",
                                "responseEnd"})
    members.emplace_back(name, Value::number(0));
  for (std::string_view name : {"__get_domLoading", "__get_domInteractive", "__get_domContentLoadedEventStart",
                                "__get_domContentLoadedEventEnd", "__get_domComplete"})
    members.emplace_back(name, fn(&date_now));
  members.emplace_back("loadEventStart", Value::number(0));
  members.emplace_back("loadEventEnd", Value::number(0));
  return obj(std::move(members));
}

}  // namespace

// Maps a member name to one part of the document URL; a name that is not listed gives an empty
// string. The location getters all end here, so a new getter needs a matching branch.
std::string location_component(std::string_view member) {
  // The URL is fetched and parsed anew on each call. The text is kept in a local because the
  // fallback for href returns it unparsed.
  const std::string url_text = document_url();
  auto url = core_url::Url::parse(url_text);
  // When the text does not parse, origin is "null", which is how the URL standard writes an opaque
  // origin. href still gives the raw text, and the remaining members are empty.
  if (!url) return member == "origin" ? std::string("null") : member == "href" ? url_text : std::string();
  if (member == "href") return url->href();
  if (member == "protocol") return url->protocol();
  if (member == "host") return url->host_str();
  if (member == "hostname") return url->hostname();
  if (member == "port") return url->port_str();
  if (member == "pathname") return url->pathname();
  if (member == "search") return url->search();
  if (member == "hash") return url->hash();
  if (member == "origin") return url->origin();
  return {};
}

void put_abort_indexeddb(Globals& g) {
  put(g, "AbortController", stand_in_ctor());
  // A plain object instead of a constructor: abort and timeout are called on AbortSignal itself.
  put(g, "AbortSignal", obj({{"__dom_iface__", Value::string("AbortSignal")},
                             {"abort", fn(&constant::empty_object)},
                             {"timeout", fn(&constant::empty_object)}}));
  put(g, "indexedDB", make_indexed_db());
}

void put_debugger_hooks(Globals& g) {
  for (std::string_view name :
       {"__debug_enable", "__debug_disable", "__debug_paused", "__debug_hits", "__debug_resume",
        "__debug_pause_exceptions", "__debug_frame_scope", "__debug_eval_frame", "__debug_set_breakpoint",
        "__debug_clear_breakpoint", "__debug_clear_breakpoints", "__debug_set_interactive", "__debug_step",
        "__debug_script_source", "__debug_possible_lines"})
    put(g, name, noop());
}

void put_sockets_workers_fetch(Globals& g) {
  // Written out as an object so that the state constants can sit beside __construct__. Their
  // values, 0 to 3, are the readyState numbers of the WebSocket standard, and script compares
  // against them.
  put(g, "WebSocket", obj({{"__construct__", fn(&websocket_construct)},
                           {"CONNECTING", Value::number(0)},
                           {"OPEN", Value::number(1)},
                           {"CLOSING", Value::number(2)},
                           {"CLOSED", Value::number(3)}}));
  put(g, "Worker", ctor(&worker_construct));
  put(g, "customElements", obj({{"define", hof(Hof::DefineElement)}, {"get", noop()}}));
  put(g, "fetch", fn(&js_fetch));
}

void put_timers_crypto(Globals& g) {
  put(g, "setTimeout", fn(&set_timeout_native));
  put(g, "setInterval", fn(&set_interval_native));
  // Bound to both requestAnimationFrame and requestIdleCallback, so an idle callback is queued the
  // same way as a frame callback.
  const Value animation_frame = fn(&request_frame_native);
  put(g, "requestAnimationFrame", animation_frame);
  // One native cancels timeouts, intervals, frames and idle callbacks. It gets no hint of the kind
  // from the name it was called by, so the ids given out by the scheduling natives must not
  // collide across kinds.
  const Value cancel = fn(&cancel_timer_native);
  put(g, "cancelAnimationFrame", cancel);
  put(g, "requestIdleCallback", animation_frame);
  put(g, "cancelIdleCallback", cancel);
  put(g, "crypto", boot_globals::crypto_global());
  put(g, "clearTimeout", cancel);
  put(g, "clearInterval", cancel);
}

void put_task_hooks(Globals& g) {
  put(g, "queueMicrotask", fn(&queue_microtask_native));
  put(g, "reportError", noop());
}

void put_xhr(Globals& g) { put(g, "XMLHttpRequest", fn(&xhr_construct)); }

void put_style_streams_storage(Globals& g) {
  put(g, "getSelection", null_fn());
  put(g, "ReadableStream", fn(&streams::readable_stream_native));
  put(g, "getComputedStyle", fn(&constant::empty_object));
  put(g, "CSS", obj({{"supports", fn(&constant::false_)}, {"escape", fn(&this_text)}}));
  put(g, "matchMedia", fn(&constant::empty_object));
  // The two storage objects come from separate calls, and the flag is all that tells local from
  // session storage at this point.
  put(g, "localStorage", make_storage(true));
  put(g, "sessionStorage", make_storage(false));
}

void put_web_constructors(Globals& g) {
  const Value url = fn(&url_construct);
  // The same native sits under __construct__ and __call__, so URL is handled alike with and
  // without new. The entry has to remain an object with a property list, because
  // install_media_source adds its members to it and skips any other kind of value.
  put(g, "URL", obj({{"__construct__", url}, {"__call__", url}}));
  const Value search_params = fn(&search_params_construct);
  put(g, "URLSearchParams", obj({{"__construct__", search_params}, {"__call__", search_params}}));
  put(g, "Headers", ctor(&headers_construct));
  put(g, "CountQueuingStrategy", ctor(&streams::count_strategy_construct));
  put(g, "ByteLengthQueuingStrategy", ctor(&streams::byte_length_strategy_construct));
  put(g, "FormData", ctor(&form_data_construct));
  put(g, "Request", ctor(&request_construct));
  put(g, "Response", ctor(&response_construct));
  for (std::string_view name : {"DOMMatrix", "Image", "Option", "Audio", "Path2D", "IntersectionObserver"})
    put(g, name, stand_in_ctor());
  put(g, "BroadcastChannel", ctor(&broadcast_channel_construct));
  // Pages commonly test for this feature by looking for names such as isIntersecting or
  // intersectionRatio on the prototype. The members exist for such lookups, so their presence
  // matters more than their values.
  put(g, "IntersectionObserverEntry", obj({{"prototype", obj({{"isIntersecting", Value::boolean(false)},
                                                               {"intersectionRatio", Value::number(0)},
                                                               {"intersectionRect", Value::null()},
                                                               {"boundingClientRect", Value::null()},
                                                               {"rootBounds", Value::null()},
                                                               {"target", Value::null()},
                                                               {"time", Value::number(0)}})}}));
  put(g, "ResizeObserver", stand_in_ctor());
  put(g, "XMLSerializer", ctor(&xml_serializer_ctor));
  put(g, "MutationObserver", ctor(&mutation_observer_ctor));
}

void put_location(Globals& g) { put(g, "location", make_location()); }

// No dialog is shown and no window is opened. The answers are those a page gets when the user
// cancels: false from confirm and null from prompt. A null from open is also what a page sees when
// a popup is blocked, so script that handles these cases carries on.
void put_dialogs(Globals& g) {
  put(g, "alert", noop());
  put(g, "confirm", fn(&constant::false_));
  put(g, "prompt", null_fn());
  put(g, "open", null_fn());
  put(g, "close", noop());
  put(g, "closed", Value::boolean(false));
  put(g, "print", noop());
  put(g, "stop", noop());
}

void put_navigator_history(Globals& g) {
  put(g, "navigator", make_navigator());
  put(g, "history", make_history());
}

// The hooks answer with failure or emptiness: validation is false, instantiation and growth give
// -1, and the import and export queries give empty arrays. A caller that checks validation or the
// instantiation result therefore stops before it needs an instance.
void put_wasm_hooks(Globals& g) {
  put(g, "__wasm_validate", fn(&constant::false_));
  put(g, "__wasm_instantiate", fn(&minus_one));
  put(g, "__wasm_export_names", empty_array_fn());
  put(g, "__wasm_has_memory", fn(&constant::false_));
  put(g, "__wasm_memory", noop());
  put(g, "__wasm_call", hof(Hof::WasmCall));
  put(g, "__wasm_import_names", empty_array_fn());
  put(g, "__wasm_bind_imports", noop());
  put(g, "__wasm_global_imports", empty_array_fn());
  put(g, "__wasm_set_import_globals", noop());
  put(g, "__wasm_memory_import", empty_array_fn());
  put(g, "__wasm_seed_memory", noop());
  put(g, "__wasm_grow", fn(&minus_one));
}

void put_performance(Globals& g) {
  // This function value is shared by the timing and navigation objects; performance itself binds
  // the same native below.
  const Value timing_to_json = fn(&performance_to_json);
  Value timing = make_timing();
  // toJSON is added once the timing object exists. The mutable borrow is a temporary that ends
  // with this statement, so it is released before timing is moved into the performance object.
  obj_set(*timing.props().borrow_mut(), std::string_view("toJSON"), timing_to_json);
  // Marks and measures are not recorded: a mark followed by getEntriesByName still returns an
  // empty array. The heap sizes under memory are constants and do not follow real use.
  put(g, "performance", obj({{"now", fn(&performance_now)},
                             {"timeOrigin", Value::number(0)},
                             {"timing", std::move(timing)},
                             {"navigation", obj({{"type", Value::number(0)},
                                                 {"redirectCount", Value::number(0)},
                                                 {"TYPE_NAVIGATE", Value::number(0)},
                                                 {"TYPE_RELOAD", Value::number(1)},
                                                 {"TYPE_BACK_FORWARD", Value::number(2)},
                                                 {"toJSON", timing_to_json}})},
                             {"mark", noop()},
                             {"measure", noop()},
                             {"getEntriesByType", empty_array_fn()},
                             {"getEntriesByName", empty_array_fn()},
                             {"getEntries", empty_array_fn()},
                             {"clearMarks", noop()},
                             {"clearMeasures", noop()},
                             {"clearResourceTimings", noop()},
                             {"setResourceTimingBufferSize", noop()},
                             {"memory", obj({{"jsHeapSizeLimit", Value::number(2190000000.0)},
                                             {"totalJSHeapSize", Value::number(20000000)},
                                             {"usedJSHeapSize", Value::number(10000000)}})},
                             {"eventCounts", make_map()},
                             {"toJSON", fn(&performance_to_json)}}));
  // supportedEntryTypes sits on the constructor object, so script can read the list without
  // creating an observer.
  put(g, "PerformanceObserver",
      obj({{"__construct__", fn(&constant::empty_object)},
           {"supportedEntryTypes", Value::array({Value::string("mark"), Value::string("measure"),
                                                 Value::string("navigation"), Value::string("resource")})}}));
}

void put_console(Globals& g) { put(g, "console", make_console()); }

}  // namespace core_js::vm::globals_build
