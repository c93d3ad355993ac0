// The window dialogs, answered as if the user dismissed them (each leaves one
// info line on the console), and the window members a page may use as bare
// global names although `window` is the document value.
#include "core_js/dom/events.h"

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

}  // namespace

std::optional<Value> live_window_value(const Value& window, std::string_view name) {
  if (!is_live_window_value(name)) return std::nullopt;
  Value member = get_member(window, name);
  if (member.is_undefined()) return std::nullopt;
  return member;
}

std::optional<Value> window_value(const Value& window, std::string_view name) {
  if (auto own = dom_expando(window.doc().handle().borrow()->doc_id(), window.node_id(), name)) return own;
  return live_window_value(window, name);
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
