// The window dialogs, answered as if the user dismissed them (each leaves one
// info line on the console), and the window members a page may use as bare
// global names although `window` is the document value.
#include "core_js/dom_events.h"

#include "core_js/vm_console.h"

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

}  // namespace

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
  const Value window = Value::dom(doc, document_node);
  for (std::string_view name : BARE_WINDOW_NAMES) {
    if (globals.contains(name)) continue;
    Value member = get_member(window, name);
    if (member.is_undefined()) continue;
    const auto kind = member.kind();
    if (kind == value_access::ValueKind::Native || kind == value_access::ValueKind::Intrinsic)
      member = make_object(BorrowedPairs{{"__bound_target__", std::move(member)}, {"__bound_this__", window}});
    globals.insert_or_assign(std::string(name), std::move(member));
  }
}

}  // namespace core_js::vm
