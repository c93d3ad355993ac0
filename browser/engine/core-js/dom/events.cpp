// Event objects: the standard event of the constructors and the host input
// dispatch, CustomEvent, the legacy createEvent object and the click event,
// each with its own method natives. The methods only write flags into their
// `this`; the dispatchers read them (DOM Standard 2.2 "Interface Event", as far
// as this engine models events).
#include "core_js/dom/events.h"

#include "core_js/host/event_queues.h"
#include "core_js/builtins/member_access.h"
#include "core_js/builtins/promise.h"
#include "core_js/builtins/date.h"
#include "core_js/dom/listeners.h"
#include "core_js/values/interface_prototypes.h"

namespace core_js::vm {

namespace {

using value_access::ValueKind;

void store_true(const Value& event, std::string_view slot) { promise_set(event, slot, Value::boolean(true)); }

// Constructor family: only an event whose first own "cancelable" is exactly
// true can be cancelled.
NativeResult prevent_default(const Value& self, std::span<const Value>) {
  if (!self.is_object()) return Value();
  if (obj_get(self, "cancelable").value_or(Value()).is_true()) store_true(self, "defaultPrevented");
  return Value();
}

// createEvent and click families: always cancelled.
NativeResult prevent_default_always(const Value& self, std::span<const Value>) {
  if (self.is_object()) store_true(self, "defaultPrevented");
  return Value();
}

NativeResult stop_propagation(const Value& self, std::span<const Value>) {
  if (self.is_object()) store_true(self, "__stopped__");
  return Value();
}

NativeResult stop_immediate_propagation(const Value& self, std::span<const Value>) {
  if (!self.is_object()) return Value();
  store_true(self, "__stopped__");
  store_true(self, "__stopped_now__");
  return Value();
}

// The target and its ancestors up to the first node without a parent (the
// document, or the root of a detached subtree), then the window after the
// page's document.
NativeResult composed_path(const Value& self, std::span<const Value>) {
  const Value target = get_member(self, "target");
  if (target.kind() != ValueKind::Dom) return Value::array({});
  const DocHandle& handle = target.doc().handle();
  std::vector<Value> path{target};
  auto doc = handle.borrow();
  std::optional<core_dom::NodeId> parent =
      doc->contains(target.node_id()) ? doc->node(target.node_id()).parent : std::nullopt;
  // A parent chain is acyclic; the bound only guards a damaged tree.
  while (parent && doc->contains(*parent) && path.size() <= doc->size()) {
    path.push_back(Value::dom(handle, *parent));
    parent = doc->node(*parent).parent;
  }
  const Value& top = path.back();
  if (top.kind() == ValueKind::Dom && !top.is_dom_window() && top.node_id() == doc->root())
    path.push_back(Value::dom_window(handle, doc->root()));
  return Value::array(std::move(path));
}

Value arg(std::span<const Value> args, std::size_t i) { return i < args.size() ? args[i] : Value(); }

NativeResult init_event(const Value& self, std::span<const Value> args) {
  if (!self.is_object()) return Value();
  promise_set(self, "type", Value::string(arg(args, 0).display_string()));
  promise_set(self, "bubbles", Value::boolean(arg(args, 1).truthy()));
  promise_set(self, "cancelable", Value::boolean(arg(args, 2).truthy()));
  return Value();
}

// The interface of an event the host dispatches, by its type.
std::string_view interface_of_type(std::string_view type) {
  using Row = std::pair<std::string_view, std::string_view>;
  static constexpr Row ROWS[] = {
      {"click", "PointerEvent"},    {"auxclick", "PointerEvent"},   {"contextmenu", "PointerEvent"},
      {"dblclick", "MouseEvent"},   {"mousedown", "MouseEvent"},    {"mouseup", "MouseEvent"},
      {"mousemove", "MouseEvent"},  {"mouseover", "MouseEvent"},    {"mouseout", "MouseEvent"},
      {"mouseenter", "MouseEvent"}, {"mouseleave", "MouseEvent"},   {"keydown", "KeyboardEvent"},
      {"keyup", "KeyboardEvent"},   {"keypress", "KeyboardEvent"},  {"focus", "FocusEvent"},
      {"blur", "FocusEvent"},       {"focusin", "FocusEvent"},      {"focusout", "FocusEvent"},
      {"input", "InputEvent"},      {"beforeinput", "InputEvent"},  {"wheel", "WheelEvent"},
  };
  for (const auto& [t, iface] : ROWS)
    if (t == type) return iface;
  if (type.starts_with("pointer")) return "PointerEvent";
  if (type.starts_with("touch")) return "TouchEvent";
  if (type.starts_with("drag") || type == "drop") return "DragEvent";
  return "Event";
}

// The interface of document.createEvent's argument (ASCII case-insensitive);
// Event for the rest.
std::string_view interface_of_create_event(std::span<const Value> args) {
  std::string name = args.empty() ? std::string() : args[0].display_string();
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (name == "mouseevent" || name == "mouseevents") return "MouseEvent";
  if (name == "uievent" || name == "uievents") return "UIEvent";
  if (name == "keyboardevent") return "KeyboardEvent";
  if (name == "focusevent") return "FocusEvent";
  if (name == "customevent") return "CustomEvent";
  return "Event";
}

}  // namespace

void link_to_interface(const Value& object, std::string_view name) {
  if (!object.is_object()) return;
  if (auto proto = interface_prototype(name))
    obj_set(*object.props().borrow_mut(), std::string_view("__proto_override__"), std::move(*proto));
}

Value make_dom_event(std::string_view type, std::span<const std::pair<std::string, Value>> extras) {
  OwnedPairs props;
  props.reserve(11 + extras.size());
  props.emplace_back("type", Value::string(type));
  props.emplace_back("bubbles", Value::boolean(false));
  props.emplace_back("cancelable", Value::boolean(false));
  props.emplace_back("defaultPrevented", Value::boolean(false));
  props.emplace_back("isTrusted", Value::boolean(false));
  props.emplace_back("timeStamp", Value::number(now_ms()));
  props.emplace_back("eventPhase", Value::number(0));
  props.emplace_back("composedPath", Value::native(&composed_path));
  props.emplace_back("preventDefault", Value::native(&prevent_default));
  props.emplace_back("stopPropagation", Value::native(&stop_propagation));
  props.emplace_back("stopImmediatePropagation", Value::native(&stop_immediate_propagation));
  // An extra of a name already present (one made earlier included) replaces
  // that value in place; the first such name wins.
  for (const auto& [name, value] : extras) {
    auto same = std::find_if(props.begin(), props.end(), [&](const auto& p) { return p.first == name; });
    if (same != props.end()) same->second = value;
    else props.emplace_back(name, value);
  }
  Value event = make_object(std::move(props));
  link_to_interface(event, interface_of_type(type));
  return event;
}

NativeResult event_ctor_native(const Value&, std::span<const Value> args) {
  const std::string type = args.empty() ? std::string() : args[0].display_string();
  std::vector<std::pair<std::string, Value>> extras;
  if (args.size() >= 2 && args[1].is_object()) {
    const PropList init = *args[1].props().borrow();
    for (const Prop& p : init) {
      const std::string_view name = p.first.view();
      // Internal slots, attribute markers and accessor entries stay behind.
      if (name.size() >= 2 && name.starts_with("__")) continue;
      extras.emplace_back(std::string(name), p.second);
    }
  }
  return make_dom_event(type, extras);
}

NativeResult custom_event_native(const Value& self, std::span<const Value> args) {
  NativeResult event = event_ctor_native(self, args);
  if (event && event->is_object())
    promise_set(*event, "detail", args.size() >= 2 ? get_member(args[1], "detail") : Value());
  return event;
}

NativeResult create_event_native(const Value&, std::span<const Value> args) {
  Value event = make_object(BorrowedPairs{
      {"type", Value::string("")},
      {"bubbles", Value::boolean(false)},
      {"cancelable", Value::boolean(false)},
      {"defaultPrevented", Value::boolean(false)},
      {"initEvent", Value::native(&init_event)},
      {"preventDefault", Value::native(&prevent_default_always)},
      // The legacy object's stopPropagation stops nothing.
      {"stopPropagation", Value::native(&noop_native)},
  });
  link_to_interface(event, interface_of_create_event(args));
  return event;
}

Value make_click_event() {
  Value event = make_object(BorrowedPairs{
      {"type", Value::string("click")},
      {"bubbles", Value::boolean(true)},
      {"cancelable", Value::boolean(true)},
      {"defaultPrevented", Value::boolean(false)},
      {"isTrusted", Value::boolean(false)},
      {"timeStamp", Value::number(now_ms())},
      {"detail", Value::number(1)},
      {"composedPath", Value::native(&composed_path)},
      {"preventDefault", Value::native(&prevent_default_always)},
      {"stopPropagation", Value::native(&stop_propagation)},
      {"stopImmediatePropagation", Value::native(&stop_immediate_propagation)},
  });
  link_to_interface(event, "PointerEvent");
  return event;
}

}  // namespace core_js::vm
