// The Web platform globals of the name table: window functions and values,
// location, navigator and history, timers, storage, network and media
// constructors, performance, console, the crypto object (webio/crypto_global.cpp)
// and the host hooks of the preludes and the debugger. Interfaces this engine does not implement yet are
// bound to the shared natives, so every name exists.
#include <chrono>
#include <cmath>

#include "boot_globals_internal.h"
#include "core_js/session/debugger.h"
#include "core_js/dom/canvas.h"
#include "core_js/dom/cssom.h"
#include "core_js/dom/core.h"
#include "core_js/dom/events.h"
#include "core_js/bridges/abort_signals.h"
#include "core_js/bridges/host_bridges.h"
#include "core_js/bridges/worker_host.h"
#include "core_js/builtins/bytes.h"
#include "core_js/builtins/json.h"
#include "core_js/host/console.h"
#include "core_js/builtins/map_set.h"
#include "core_js/session/event_loop.h"
#include "core_js/session/session.h"
#include "core_js/webio/streams.h"
#include "core_js/webio/headers.h"
#include "core_js/webio/net.h"
#include "core_js/webio/text_codec.h"
#include "core_js/webio/url.h"
#include "core_js/builtins/member_access.h"
#include "core_js/bridges/net.h"
#include "core_js/bridges/storage.h"
#include "core_js/host/event_queues.h"
#include "core_js/host/page_state.h"
#include "core_js/session/worker_vm.h"
#include "core_js/webio/crypto_global.h"
#include "core_js/wasm/wasm_api.h"
#include "core_url/url.h"

namespace core_js::vm::globals_build {

namespace {

// Builds the performance.timing object without its toJSON, which put_performance adds afterwards.
// Network and load milestones are plain zeros, the value Navigation Timing uses for a moment that
// has not occurred.
Value make_timing() {
  BorrowedPairs members;
  for (std::string_view name : {"navigationStart", "unloadEventStart", "unloadEventEnd", "redirectStart",
                                "redirectEnd", "fetchStart", "domainLookupStart", "domainLookupEnd", "connectStart",
                                "connectEnd", "secureConnectionStart", "requestStart", "responseStart",
                                "responseEnd"})
    members.emplace_back(name, Value::number(0));
  // These five are bound to the date_now function instead of a number, so their value comes from a
  // call and is not frozen when the globals are built. The __get_ prefix is part of the member
  // name and has to stay.
  for (std::string_view name : {"__get_domLoading", "__get_domInteractive", "__get_domContentLoadedEventStart",
                                "__get_domContentLoadedEventEnd", "__get_domComplete"})
    members.emplace_back(name, fn(&date_now));
  members.emplace_back("loadEventStart", Value::number(0));
  members.emplace_back("loadEventEnd", Value::number(0));
  return obj(std::move(members));
}

// The font-loading prelude hands over the @font-face text of the faces in
// document.fonts whenever the set changes; the page is laid out again.
NativeResult set_script_fonts(const Value&, std::span<const Value> args) {
  // A call without arguments counts as empty text, which drops the script fonts set before and
  // marks the page changed if there were some.
  std::string css = args.empty() ? std::string() : args[0].display_string();
  // Only a real difference marks the page changed. Without this test, handing over the same text
  // twice would cause a second layout for nothing.
  if (css != page_registries().SCRIPT_FONT_CSS) {
    page_registries().SCRIPT_FONT_CSS = std::move(css);
    mark_page_changed();
  }
  return Value();
}

// The bytes of a FontFace source buffer as a data: URL, or null when the
// value holds no bytes or they start like no font container (sfnt,
// collection, WOFF, WOFF2).
NativeResult font_data_url(const Value&, std::span<const Value> args) {
  // Two cases end in null here: no argument at all, and a value from which bytes_of gets no bytes.
  // The script sees null and no exception, so callers have to test the result.
  const auto bytes = args.empty() ? std::nullopt : bytes::bytes_of(args[0]);
  // The length test comes before the tag is read, so the four-byte view below stays inside the
  // buffer. A buffer of 11 bytes gives null even when its first four would match.
  if (!bytes || bytes->size() < 12) return Value::null();
  const std::string_view tag(reinterpret_cast<const char*>(bytes->data()), 4);
  // The first tag holds zero bytes, so its length of 4 is spelled out; built from the bare
  // literal, the view would stop at the leading zero and be empty. The other tags are plain text
  // and need no length.
  if (tag != std::string_view("\0\1\0\0", 4) && tag != "OTTO" && tag != "true" && tag != "ttcf" &&
      tag != "wOFF" && tag != "wOF2")
    return Value::null();
  // The page pipeline, when present, checks that the bytes parse as a font.
  if (auto usable = font_host().font_usable; usable && !usable(*bytes)) return Value::null();
  // The media type is font/sfnt whichever tag matched, WOFF and WOFF2 included, so it does not
  // tell the container. Base64 turns each 3 bytes into 4 characters: the shortest accepted buffer,
  // 12 bytes, adds 16 characters after the prefix. When the host sets no font_usable hook, the tag
  // test alone decides.
  return Value::string("data:font/sfnt;base64," + text_codec::encode_base64(*bytes));
}

// Whether an installed font answers to the local() name.
NativeResult local_font_found(const Value&, std::span<const Value> args) {
  const std::string name = args.empty() ? std::string() : args[0].display_string();
  auto found = font_host().local_font;
  // Without a host lookup the answer is true for every name, the empty one included. The null test
  // must stay first, as it keeps the missing function from being called.
  return Value::boolean(found == nullptr || found(name));
}

// The @font-face rules of the page's style sheets: one record per rule
// (family, style, weight, unicodeRange, available, used).
NativeResult page_font_faces(const Value&, std::span<const Value>) {
  std::vector<Value> out;
  // A host without the page_faces hook gives an empty array, not null, so a prelude can loop over
  // the result without a test.
  if (auto faces = font_host().page_faces) {
    // The records are taken by non-const reference so that their strings can be moved into the
    // script objects; after its turn in the loop a record's text must not be read again.
    for (PageFontFace& f : faces()) {
      out.push_back(obj({{"family", Value::string(std::move(f.family))},
                         {"style", Value::string(std::move(f.style))},
                         {"weight", Value::string(std::move(f.weight))},
                         {"unicodeRange", Value::string(std::move(f.unicode_range))},
                         {"available", Value::boolean(f.available)},
                         {"used", Value::boolean(f.used)}}));
    }
  }
  return Value::array(std::move(out));
}

// A DOMException of the given name and message, for the preludes.
NativeResult make_dom_exception(const Value&, std::span<const Value> args) {
  // Missing arguments fall back to the name "Error" and an empty message, so a prelude may pass
  // the name alone.
  const std::string name = args.empty() ? std::string("Error") : args[0].display_string();
  const std::string message = args.size() > 1 ? args[1].display_string() : std::string();
  return dom_exception(name, message);
}

}  // namespace

// Besides the public names, this adds the double-underscore hooks through which preludes reach the
// natives above. Those names are a contract with the prelude scripts: renaming one here means
// renaming it there.
void put_abort_indexeddb(Globals& g) {
  put(g, "AbortController", abort_controller_global());
  put(g, "AbortSignal", abort_signal_global());
  put(g, "__abortEventsNow", fn(&take_abort_events));
  // Recorded console calls keep their arguments alive until they are taken or dropped.
  // compile_and_run drops those its own run added, going by the count it read beforehand.
  put(g, "__consoleCallsNow", fn(&take_console_calls));
  put(g, "__setScriptFonts", fn(&set_script_fonts));
  put(g, "__fontDataUrl", fn(&font_data_url));
  put(g, "__localFontFound", fn(&local_font_found));
  put(g, "__pageFontFaces", fn(&page_font_faces));
  put(g, "__domException", fn(&make_dom_exception));
  put(g, "indexedDB", make_indexed_db());
}

void put_debugger_hooks(Globals& g) { install_debugger_natives(g); }

void put_sockets_workers_fetch(Globals& g) {
  // The four numbers are the readyState values of the WebSocket standard, which scripts compare
  // against by name, as in socket.readyState === WebSocket.OPEN.
  put(g, "WebSocket", obj({{"__construct__", fn(&websocket_construct)},
                           {"CONNECTING", Value::number(0)},
                           {"OPEN", Value::number(1)},
                           {"CLOSING", Value::number(2)},
                           {"CLOSED", Value::number(3)}}));
  put(g, "Worker", ctor(&worker_construct));
  // define is bound through a Hof tag while get is an ordinary native, so the two are not
  // interchangeable: the natives defined in this file receive just a receiver and arguments, with
  // no Vm to run script code.
  put(g, "customElements", obj({{"define", hof(Hof::DefineElement)}, {"get", fn(&custom_elements_get)}}));
  put(g, "fetch", fn(&js_fetch));
}

void put_timers_crypto(Globals& g) {
  put(g, "setTimeout", fn(&set_timeout_native));
  put(g, "setInterval", fn(&set_interval_native));
  // One native serves frames and idle callbacks, so both move the same frame clock. From a clock
  // of 0, a frame request followed by an idle request are due at 16 and 32, and each callback
  // receives its own due time as a number.
  const Value animation_frame = fn(&request_frame_native);
  put(g, "requestAnimationFrame", animation_frame);
  // Timeouts, intervals, frames and idle callbacks take their ids from one counter and wait in one
  // queue, so a single native can cancel them all. An id is therefore never shared between kinds,
  // and clearTimeout also removes a frame. Giving one kind its own counter would make these names
  // cancel each other's entries.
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
  put(g, "reportError", fn(&report_error_native));
}

void put_xhr(Globals& g) { put(g, "XMLHttpRequest", fn(&xhr_construct)); }

void put_style_streams_storage(Globals& g) {
  put(g, "getSelection", fn(&empty_selection));
  put(g, "ReadableStream", fn(&streams::readable_stream_native));
  put(g, "getComputedStyle", fn(&get_computed_style));
  put(g, "CSS", make_css_namespace());
  put(g, "matchMedia", fn(&match_media));
  // The same factory makes both stores; the flag alone tells them apart, true for localStorage and
  // false for sessionStorage.
  put(g, "localStorage", make_storage(true));
  put(g, "sessionStorage", make_storage(false));
}

void put_web_constructors(Globals& g) {
  // The same native stands behind both new URL(...) and a plain URL(...) call, so it cannot count
  // on having been invoked with new. URLSearchParams below is set up the same way.
  const Value url = fn(&url_construct);
  put(g, "URL", obj({{"__construct__", url}, {"__call__", url}}));
  const Value search_params = fn(&search_params_construct);
  put(g, "URLSearchParams", obj({{"__construct__", search_params}, {"__call__", search_params}}));
  put(g, "Headers", ctor(&headers_construct));
  put(g, "CountQueuingStrategy", ctor(&streams::count_strategy_construct));
  put(g, "ByteLengthQueuingStrategy", ctor(&streams::byte_length_strategy_construct));
  put(g, "FormData", ctor(&form_data_construct));
  put(g, "Request", ctor(&request_construct));
  put(g, "Response", ctor(&response_construct));
  put(g, "Image", obj({{"__construct__", fn(&image_ctor)}}));
  put(g, "Option", stand_in_ctor());
  put(g, "Audio", obj({{"__construct__", fn(&audio_ctor)}}));
  put(g, "DOMMatrix", dom_matrix_global());
  put(g, "Path2D", path2d_global());
  put(g, "IntersectionObserver", ctor(&intersection_observer_ctor));
  put(g, "BroadcastChannel", ctor(&broadcast_channel_construct));
  // Has a prototype but no construct entry. Libraries commonly test for members such as
  // intersectionRatio on this prototype before they use the native observer, so the names matter
  // here and the values are placeholders.
  put(g, "IntersectionObserverEntry", obj({{"prototype", obj({{"isIntersecting", Value::boolean(false)},
                                                               {"intersectionRatio", Value::number(0)},
                                                               {"intersectionRect", Value::null()},
                                                               {"boundingClientRect", Value::null()},
                                                               {"rootBounds", Value::null()},
                                                               {"target", Value::null()},
                                                               {"time", Value::number(0)}})}}));
  put(g, "ResizeObserver", ctor(&resize_observer_ctor));
  put(g, "XMLSerializer", ctor(&xml_serializer_ctor));
  put(g, "MutationObserver", ctor(&mutation_observer_ctor));
  put(g, "Option", ctor(&option_ctor));
}

void put_location(Globals& g) { put(g, "location", make_location()); }

void put_dialogs(Globals& g) {
  put(g, "alert", fn(&alert_native));
  put(g, "confirm", fn(&confirm_native));
  put(g, "prompt", fn(&prompt_native));
  // open answers null, as browsers do for a blocked popup, so scripts that check the result take
  // that path. closed is a constant and stays false after close(), which does nothing.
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

// These are the raw operations a prelude can build on; no WebAssembly object is put here. The
// instances and import functions behind wasm::api live as long as the thread and are emptied by
// empty_thread_tables.
void put_wasm_hooks(Globals& g) {
  put(g, "__wasm_validate", fn(&wasm::api::validate));
  put(g, "__wasm_exports", fn(&wasm::api::export_list));
  put(g, "__wasm_global_get", fn(&wasm::api::global_get));
  put(g, "__wasm_global_set", fn(&wasm::api::global_set));
  put(g, "__wasm_table", fn(&wasm::api::table_op));
  put(g, "__wasm_link_global", fn(&wasm::api::link_global));
  put(g, "__wasm_link_memory", fn(&wasm::api::link_memory));
  put(g, "__wasm_instantiate", fn(&wasm::api::instantiate));
  put(g, "__wasm_export_names", fn(&wasm::api::export_names));
  put(g, "__wasm_has_memory", fn(&wasm::api::has_memory));
  put(g, "__wasm_memory", fn(&wasm::api::memory));
  // The one entry here bound through a Hof tag, unlike its neighbours, which are plain function
  // pointers.
  put(g, "__wasm_call", hof(Hof::WasmCall));
  put(g, "__wasm_import_names", fn(&wasm::api::import_names));
  put(g, "__wasm_bind_imports", fn(&wasm::api::bind_imports));
  put(g, "__wasm_global_imports", fn(&wasm::api::global_import_names));
  put(g, "__wasm_set_import_globals", fn(&wasm::api::set_import_globals));
  put(g, "__wasm_memory_import", fn(&wasm::api::memory_import_name));
  put(g, "__wasm_seed_memory", fn(&wasm::api::seed_memory));
  put(g, "__wasm_grow", fn(&wasm::api::grow));
  put(g, "__wasm_memory_new", fn(&wasm::api::memory_new));
}

void put_performance(Globals& g) {
  const Value timing_json = fn(&timing_to_json);
  Value timing = make_timing();
  // Has to happen before timing is moved into the performance object below. The navigation object
  // there shares this same toJSON function.
  obj_set(*timing.props().borrow_mut(), std::string_view("toJSON"), timing_json);
  // Marks and measures are accepted and forgotten: after mark("a"), getEntriesByName("a") still
  // gives an empty array. The memory figures are constants that keep the expected order, 10
  // million used, 20 million total and 2190 million as the limit, so ratios computed from them
  // stay below one.
  put(g, "performance", obj({{"now", fn(&performance_now)},
                             {"timeOrigin", Value::number(0)},
                             {"timing", std::move(timing)},
                             {"navigation", obj({{"type", Value::number(0)},
                                                 {"redirectCount", Value::number(0)},
                                                 {"TYPE_NAVIGATE", Value::number(0)},
                                                 {"TYPE_RELOAD", Value::number(1)},
                                                 {"TYPE_BACK_FORWARD", Value::number(2)},
                                                 {"toJSON", timing_json}})},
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
  // supportedEntryTypes is a fixed list that scripts can read without constructing an observer. It
  // is written out by hand and does not follow from what performance_observer_ctor handles, so a
  // change to one needs a look at the other.
  put(g, "PerformanceObserver",
      obj({{"__construct__", fn(&performance_observer_ctor)},
           {"supportedEntryTypes", Value::array({Value::string("mark"), Value::string("measure"),
                                                 Value::string("navigation"), Value::string("resource")})}}));
}

void put_console(Globals& g) { put(g, "console", make_console()); }

}  // namespace core_js::vm::globals_build
