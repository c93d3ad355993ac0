#pragma once
// The page state of a script thread: the host hooks through which the embedder
// hands in viewport, URL, style text and layout, and the per-thread registries
// that a page load resets.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core_css/page_sheets.h"
#include "core_js/values/value_repr.h"

namespace core_js::vm {

using value_repr::Value;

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
// The page's external style text and where its link sheets lie in it
// (core_css::page_sheets): the link sheets cascade where their links stand,
// the rest of the text after the document's sheets.
void set_document_css(std::string_view css, std::span<const core_css::page_sheets::SheetSpan> spans = {});
void set_document_url(std::string_view url);
// The page-changed marking: DOM_EPOCH + 1, PAINT_EPOCH + 1, LAYOUT_FRESH cleared.
void mark_page_changed();
// The document URL of the thread ("about:blank" until one is set).
std::string document_url();

// One @font-face rule of the page's style sheets, as document.fonts shows it.
struct PageFontFace {
  std::string family;         // unquoted, as written
  std::string style;          // "normal", "italic", "oblique ..."
  std::string weight;         // "normal", "bold" or a number
  std::string unicode_range;  // "U+0-10FFFF" when the rule gives none
  bool available = false;     // the page pipeline loaded a font for it
  bool used = false;          // the page's text has needed that font
};

// What the page pipeline tells the font-loading interface about fonts; each
// hook may be unset (then: any font container counts as a font, every local()
// name is found, and the page has no @font-face rules).
struct FontHost {
  // Whether the bytes hold a font the page pipeline can use.
  bool (*font_usable)(std::span<const std::uint8_t> bytes) = nullptr;
  // Whether an installed font answers to local(NAME).
  bool (*local_font)(std::string_view name) = nullptr;
  // The @font-face rules of the page's style sheets now, in order.
  std::vector<PageFontFace> (*page_faces)() = nullptr;
};
FontHost& font_host();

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
  // A navigation a script asked for (location.href, assign, replace), as an
  // absolute URL; the embedder takes it and loads the page.
  std::optional<std::string> NAVIGATION_REQUEST;
  std::string EXTERNAL_CSS;
  std::vector<core_css::page_sheets::SheetSpan> EXTERNAL_SHEET_SPANS;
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
  // The parser-inserted script element running while the document is still
  // being parsed: document.currentScript, and where document.write inserts.
  std::optional<core_dom::NodeId> PARSER_SCRIPT;
  // The script elements document.write inserted while PARSER_SCRIPT ran; they
  // run once it has finished, before the parser goes on.
  std::vector<Value> WRITTEN_SCRIPTS;
  // What a script in the head wrote that belongs in the body (the first node
  // that is no head content and all after it): kept out of the tree until the
  // parser's body is back, then put at its start.
  std::vector<core_dom::NodeId> WRITTEN_BODY_START;
  // document.readyState: "loading" while the parser runs the page's scripts,
  // "interactive" from the deferred scripts to DOMContentLoaded, then
  // "complete" (also for documents that no page load is building).
  enum class ReadyState : std::uint8_t { Loading, Interactive, Complete };
  ReadyState READY_STATE = ReadyState::Complete;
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
  // The faces scripts added to document.fonts, as @font-face rules (the
  // embedder loads and installs them before it lays the page out).
  std::string SCRIPT_FONT_CSS;
};
PageRegistries& page_registries();

// ---------------------------------------------------------------------------
// Per-node tables

// Hidden named values per node: `__ce_upgraded`, `__mt_seeking`, on-handlers.
using NodeExpandos = std::unordered_map<core_dom::NodeId, std::map<std::string, Value, std::less<>>,
                                        core_dom::NodeIdHash>;
// Every per-node table is kept per document (core_dom::Document::doc_id), so
// that a node of a parsed or created document never sees the state of the page
// node with the same id. The forms without a document id act on the page
// document: the one the current session loaded (set_page_doc_id).
std::uint64_t page_doc_id();
void set_page_doc_id(std::uint64_t doc_id);
NodeExpandos& dom_expandos(std::uint64_t doc_id);
// The key of the document node's expandos when script reads or writes them on
// the document; on the window (the same node) they are kept under the node's
// own id, with the window's state (its handlers, the bare global names).
inline constexpr core_dom::NodeId DOCUMENT_EXPANDOS{~std::size_t{0}};
std::optional<Value> dom_expando(std::uint64_t doc_id, core_dom::NodeId node, std::string_view name);
void set_dom_expando(std::uint64_t doc_id, core_dom::NodeId node, std::string_view name, Value value);
// Empties the expandos and handler slots of every document.
void clear_dom_node_tables();
NodeExpandos& dom_expandos();
std::optional<Value> dom_expando(core_dom::NodeId node, std::string_view name);
void set_dom_expando(core_dom::NodeId node, std::string_view name, Value value);
// (node, event type) -> the node's current on-handler.
using OnHandlers = std::map<std::pair<core_dom::NodeId, std::string>, Value, std::less<>>;
OnHandlers& on_handlers(std::uint64_t doc_id);
OnHandlers& on_handlers();

}  // namespace core_js::vm
