// The window dialogs, answered as if the user dismissed them (each leaves one
// info line on the console), the window members a page may use as bare
// global names although `window` is the document value, and the window's
// named elements (`<div id=menu>` read as `menu` or `window.menu`).
#include "core_js/dom/events.h"

#include "core_js/dom/core.h"

#include "core_css/serialize.h"

#include "core_js/host/console.h"
#include "core_js/builtins/member_access.h"
#include "core_js/host/event_queues.h"
#include "core_js/dom/listeners.h"

namespace core_js::vm {

namespace {

std::string message_of(std::span<const Value> args) { return (args.empty() ? Value() : args[0]).display_string(); }

// In table order; names the global table already has keep their value.
constexpr std::string_view BARE_WINDOW_NAMES[] = {
    "addEventListener", "removeEventListener", "dispatchEvent", "scrollTo",        "scrollBy",
    "scroll",           "postMessage",         "getSelection",  "focus",           "blur",
    "innerWidth",       "innerHeight",         "outerWidth",    "outerHeight",     "devicePixelRatio",
    "screen",           "visualViewport",      "scrollX",       "scrollY",         "pageXOffset",
    "pageYOffset",
};

// Window members whose values move while the page runs (resize, scrolling): a
// bare name reads them live from the window instead of keeping a copy.
constexpr std::string_view LIVE_WINDOW_VALUES[] = {
    "innerWidth", "innerHeight", "outerWidth", "outerHeight", "scrollX", "scrollY", "pageXOffset", "pageYOffset",
};

bool is_live_window_value(std::string_view name) {
  for (std::string_view live : LIVE_WINDOW_VALUES) {
    if (live == name) return true;
  }
  return false;
}

// The last named-element lookup, kept while the document is unchanged: a page
// that tests `typeof Name` in a loop walks its tree once.
struct NamedLookup {
  std::uint64_t doc_id = 0;
  std::uint64_t generation = 0;
  std::string name;
  std::vector<core_dom::NodeId> frames;
  std::vector<core_dom::NodeId> elements;
};
thread_local NamedLookup LAST_NAMED;

const NamedLookup& named_lookup(const core_dom::Document& doc, std::string_view name) {
  NamedLookup& last = LAST_NAMED;
  if (last.doc_id == doc.doc_id() && last.generation == doc.generation() && last.name == name) return last;
  const std::string quoted = core_css::serialize_string(name);
  last.doc_id = doc.doc_id();
  last.generation = doc.generation();
  last.name = std::string(name);
  last.frames = dom_query_all(doc, doc.root(), "iframe[name=" + quoted + "]");
  last.elements = dom_query_all(doc, doc.root(), named_selector(name));
  return last;
}

}  // namespace

// The elements a window names `name`, in tree order: those of that id, and
// the embed, form, img and object elements of that name attribute.
std::string named_selector(std::string_view name) {
  const std::string quoted = core_css::serialize_string(name);
  return "[id=" + quoted + "],embed[name=" + quoted + "],form[name=" + quoted + "],img[name=" + quoted +
         "],object[name=" + quoted + "]";
}

std::optional<Value> named_window_value(const Value& window, std::string_view name) {
  if (name.empty() || name.starts_with("__")) return std::nullopt;
  const DocHandle& handle = window.doc().handle();
  {
    const auto doc = handle.borrow();
    if (window.node_id() != doc->root()) return std::nullopt;
    const NamedLookup& found = named_lookup(*doc, name);
    if (found.frames.empty() && found.elements.empty()) return std::nullopt;
    if (found.frames.empty() && found.elements.size() == 1) return Value::dom(handle, found.elements.front());
    if (found.frames.empty()) return make_live_collection(handle, doc->root(), named_selector(name));
  }
  // A frame of that name gives its window, as the frame's contentWindow.
  Value frame = Value::dom(handle, LAST_NAMED.frames.front());
  Value content = get_member(frame, "contentWindow");
  if (content.is_nullish()) return std::nullopt;
  return content;
}

std::optional<Value> live_window_value(const Value& window, std::string_view name) {
  if (!is_live_window_value(name)) return std::nullopt;
  Value member = get_member(window, name);
  if (member.is_undefined()) return std::nullopt;
  return member;
}

std::optional<Value> window_value(const Value& window, std::string_view name) {
  if (auto own = dom_expando(window.doc().handle().borrow()->doc_id(), window.node_id(), name)) return own;
  if (auto live = live_window_value(window, name)) return live;
  // A window member of that name comes before a named element.
  if (!get_member(window, name).is_undefined()) return std::nullopt;
  return named_window_value(window, name);
}

NativeResult alert_native(const Value&, std::span<const Value> args) {
  push_console_line(2, "[alert] " + message_of(args));
  return Value();
}

NativeResult confirm_native(const Value&, std::span<const Value> args) {
  push_console_line(2, "[confirm dismissed] " + message_of(args));
  return Value::boolean(false);
}

NativeResult prompt_native(const Value&, std::span<const Value> args) {
  push_console_line(2, "[prompt dismissed] " + message_of(args));
  return Value::null();
}

void register_bare_window_globals(Globals& globals, const DocHandle& doc, core_dom::NodeId document_node) {
  const Value window = Value::dom_window(doc, document_node);
  for (std::string_view name : BARE_WINDOW_NAMES) {
    if (globals.contains(name) || is_live_window_value(name)) continue;
    Value member = get_member(window, name);
    if (member.is_undefined()) continue;
    const auto kind = member.kind();
    if (kind == value_access::ValueKind::Native || kind == value_access::ValueKind::Intrinsic)
      member = make_object(BorrowedPairs{{"__bound_target__", std::move(member)}, {"__bound_this__", window}});
    globals.insert_or_assign(std::string(name), std::move(member));
  }
}

}  // namespace core_js::vm
