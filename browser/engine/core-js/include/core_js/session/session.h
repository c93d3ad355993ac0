#pragma once
// The script side of one live page: the session that loads a page's scripts, the
// per-thread registries a page load resets, the host hooks through which the
// embedder hands in viewport, URL, style text and layout, and the script storage
// restored from and written to the storage backend.
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <tuple>
#include <vector>

#include "core_js/interp/exec.h"

namespace core_js::vm {

// ---------------------------------------------------------------------------
// Host hooks

struct LayoutRect {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  friend bool operator==(const LayoutRect&, const LayoutRect&) = default;
};
using LayoutRects = std::unordered_map<core_dom::NodeId, LayoutRect, core_dom::NodeIdHash>;
using LayoutHook = std::function<void()>;

std::uint64_t paint_epoch();
// Stores the size unchanged (no clamping).
void set_viewport(float width, float height);
// Installs the embedder's layout callback and marks the rectangles stale.
void set_layout_hook(LayoutHook hook);
void set_document_css(std::string_view css);
void set_document_url(std::string_view url);
// Queues every live ResizeObserver with observed targets, then installs the map.
void set_layout_rects(LayoutRects rects);
// Runs the layout hook once when the rectangles are stale, then answers from them.
std::optional<LayoutRect> layout_rect_of(core_dom::NodeId node);
// The page-changed marking: DOM_EPOCH + 1, PAINT_EPOCH + 1, LAYOUT_FRESH cleared.
void mark_page_changed();
// The document URL of the thread ("about:blank" until one is set).
std::string document_url();

// ---------------------------------------------------------------------------
// Per-thread page registries

struct ListenerRecord {
  std::string type;
  core_dom::NodeId node;
  Value listener;
  Value options;
  // The core_dom::Document::doc_id of the node's document; 0 stands for the
  // page document (records made without one).
  std::uint64_t doc_id = 0;
  // The flags of the third argument of addEventListener (`options` keeps the
  // argument itself).
  bool once = false;
  bool capture = false;
};
// Whether the record is one of (document, node): records of documents made
// by DOMParser or the factories never answer for a page node of the same id.
bool listener_on(const ListenerRecord& record, std::uint64_t doc_id, core_dom::NodeId node);
struct HistoryEntry {
  std::string url;
  Value state;
};
// An IndexedDB database: version and store name -> records (key text, value).
struct IdbDatabase {
  double version = 1;
  std::map<std::string, std::vector<std::pair<std::string, Value>>> stores;
};

struct PageRegistries {
  // Host hooks.
  std::uint64_t PAINT_EPOCH = 0;
  bool LAYOUT_FRESH = false;
  LayoutHook LAYOUT_HOOK;
  LayoutRects LAYOUT_RECTS;
  std::pair<float, float> VIEWPORT{0, 0};
  std::pair<float, float> SCROLL{0, 0};
  std::optional<std::string> DOCUMENT_URL;
  std::string EXTERNAL_CSS;
  // Storage. STORAGE_ORIGIN is the origin taken when the page loaded; every
  // later write goes to it, whatever the page does to its URL.
  std::map<std::string, std::string> LOCAL_STORAGE;
  std::map<std::string, std::string> SESSION_STORAGE;
  std::map<std::string, IdbDatabase> IDB;
  // (request, false for a database open request and true for any other).
  std::vector<std::pair<Value, bool>> IDB_PENDING;
  std::optional<std::string> STORAGE_ORIGIN;
  // Page bookkeeping of the bindings.
  std::vector<HistoryEntry> HISTORY_STACK;
  std::size_t HISTORY_INDEX = 0;
  std::optional<std::string> CURRENT_SCRIPT_SRC;
  std::optional<std::string> CURRENT_SCRIPT_TEXT;
  std::vector<ListenerRecord> EVENT_LISTENERS;
  std::vector<Value> PENDING_SCRIPTS;
  std::vector<Value> RAN_SCRIPTS;
  std::vector<Value> MO_OBSERVERS;
  std::vector<std::pair<Value, Value>> MO_QUEUE;
  std::vector<Value> OBSERVER_QUEUE;
  std::vector<Value> RO_LIVE;
  // The script cookie jar: (name, value) in the order of first setting.
  std::vector<std::pair<std::string, std::string>> COOKIE_JAR;
  // Element state kept by the bindings, keyed by (core_dom::Document::doc_id,
  // node index) so that no document answers for another's node of the same id:
  // the scroll offsets of elements (x, y) and the selects whose selection a
  // script cleared.
  std::map<std::pair<std::uint64_t, std::size_t>, std::pair<float, float>> ELEMENT_SCROLL;
  std::set<std::pair<std::uint64_t, std::size_t>> SELECT_CLEARED;
  // Text-control selections (start, end, direction), same keys.
  std::map<std::pair<std::uint64_t, std::size_t>, std::tuple<std::size_t, std::size_t, std::string>> TEXT_SELECTION;
  double RAF_CLOCK = 0;
  std::optional<double> PERF_ORIGIN;
};
PageRegistries& page_registries();

// ---------------------------------------------------------------------------
// Storage

// "scheme://host[:port]" of an http or https document URL with a host.
std::optional<std::string> storage_origin(std::string_view document_url);
std::optional<std::string> storage_origin();
// A new Storage object over LOCAL_STORAGE (true) or SESSION_STORAGE (false).
Value make_storage(bool local);
// Hand the whole content of a kind to the backend (when one is installed and the
// page has a storage origin).
void persist_local_storage();
void persist_idb();
// Fill LOCAL_STORAGE / IDB from the backend's text for the page's origin.
void restore_storage();

// ---------------------------------------------------------------------------
// Session

// One page script: its source URL (none for inline scripts) and its text.
struct PageScript {
  std::optional<std::string> source;
  std::string text;
};

enum class RunKind : bool { BuiltIn, Page };
struct RunEntry {
  std::string text;
  std::optional<std::string> source;
  RunKind kind = RunKind::Page;
};

struct Session {
  // Declared first, so it goes last: once the interpreter, its chunk and the
  // document handle of a session are gone, the scopes and functions that only
  // refer to each other (a closure kept in its own scope) are reclaimed, so a
  // page that is left does not keep its reference cycles.
  struct CycleSweep {
    CycleSweep() = default;
    CycleSweep(const CycleSweep&) = default;
    CycleSweep& operator=(const CycleSweep&) = default;
    ~CycleSweep() { value_repr::collect_cycles(); }
  } sweep;
  DocHandle doc;
  Chunk chunk;
  Vm vm;
  std::optional<core_dom::NodeId> focused;
  // The `__cdp` dispatcher the preludes made (undefined when they made none).
  // The DevTools server reaches it through cdp_send, never through whatever
  // the page later stores under that name.
  Value cdp;

  // Resets the thread's registries, restores storage, builds the globals, runs
  // the preludes and the page scripts, fires the load listeners and settles.
  static Session load_scripts(DocHandle doc, std::vector<PageScript> scripts);
  // Parse, compile into the chunk, run, report an uncaught error, drain.
  void run_script(const RunEntry& entry);
  // Injected scripts, extra scripts and console input (vm_injected.cpp).
  // Runs the script elements the page inserted (at most 96 per call).
  void run_injected_scripts();
  // An embedder's script text, compiled into the page's chunk; no drain.
  void run_extra_script(std::string_view text);
  // Console input: the display text of the completion value, or the parser's
  // message or "Uncaught {x}" as the error. Microtasks drain before it returns.
  std::expected<std::string, std::string> eval_repl(std::string_view source);
  // Calls the "onload" or "onerror" property handler of a script element.
  void fire_script_event(core_dom::NodeId node, std::string_view handler);
  // One DevTools protocol call to the kept dispatcher (vm_cdp.cpp): the JSON
  // text of its answer, after a microtask drain.
  std::string cdp_send(std::string_view method, std::string_view params_json);

  // Input from the embedder (vm_session_input.cpp): each applies its default
  // action, dispatches its events through dispatch_with and lets timers run.
  void dispatch_with(core_dom::NodeId target, std::string_view type,
                     std::span<const std::pair<std::string, Value>> extras = {});
  void key(std::string_view key_text);
  void click(core_dom::NodeId node);
  void resize(float width, float height);
  void scroll(float y);
  void set_value(core_dom::NodeId node, std::string_view value);
  void pump();
};

// The console line of an uncaught thrown value of a script run.
std::string uncaught_line(const Value& thrown, const std::optional<std::string>& source);
// The text of "Uncaught {text} ({src})" for a value an injected script threw:
// "{name}: {message}", up to six listed properties, or "(empty)".
std::string injected_error_text(const Value& thrown);

// The built-in preludes in their run order (vm_preludes.cpp): the WebAssembly
// shim, the stream fallbacks and the in-page DevTools dispatcher `__cdp`.
std::span<const std::string_view> builtin_preludes();

}  // namespace core_js::vm
