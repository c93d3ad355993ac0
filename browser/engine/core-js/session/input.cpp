// Input from the embedder into a live page: key presses on the focused field,
// clicks, viewport resizes, scrolls, values set from outside and the pump that
// advances pending script work. Each applies the default actions the engine
// implements itself and dispatches its events through dispatch_with.
#include <cmath>

#include "core_js/dom/events.h"
#include "core_js/session/event_loop.h"
#include "core_js/session/session.h"
#include "core_js/builtins/promise.h"
#include "core_js/dom/listeners.h"
#include "core_js/host/page_state.h"

namespace core_js::vm {

namespace {

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

// The number of code points of a UTF-8 text.
std::size_t code_points(std::string_view s) {
  std::size_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// The text without its last code point.
std::string drop_last_code_point(std::string_view s) {
  if (s.empty()) return {};
  std::size_t end = s.size() - 1;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return std::string(s.substr(0, end));
}

bool flag_set(const Value& event, std::string_view slot) {
  return event.is_object() && obj_get(event, slot).value_or(Value()).is_true();
}

std::optional<std::string> attribute(const DocHandle& doc, core_dom::NodeId node, std::string_view name) {
  auto d = doc.borrow();
  auto a = d->get_attribute(node, name);
  return a ? std::optional<std::string>(std::string(*a)) : std::nullopt;
}

bool has_tag(const DocHandle& doc, core_dom::NodeId node, std::string_view tag) {
  const auto* element = doc.borrow()->element(node);
  return element && element->tag == tag;
}

}  // namespace

void Session::dispatch_with(core_dom::NodeId target, std::string_view type,
                            std::span<const std::pair<std::string, Value>> extras) {
  const std::span<const Op> ops(chunk.ops);
  // 1. A full step budget for this event.
  vm.start_task();
  // 2. The propagation path, target to root (bounded by the arena size, so a
  // parent cycle cannot loop).
  std::vector<core_dom::NodeId> path;
  {
    auto d = doc.borrow();
    std::optional<core_dom::NodeId> node = target;
    while (node && d->contains(*node) && path.size() <= d->size()) {
      path.push_back(*node);
      node = d->node(*node).parent;
    }
  }
  // 3. Inline handler attributes compiled on first use, except on nodes whose
  // handlers were wired at load.
  compile_inline_handlers(vm, doc, path, type);
  // 4. The event.
  std::vector<std::pair<std::string, Value>> options{{"target", Value::dom(doc, target)},
                                                     {"bubbles", Value::boolean(true)},
                                                     {"cancelable", Value::boolean(true)}};
  options.insert(options.end(), extras.begin(), extras.end());
  const Value event = make_dom_event(type, options);
  // 5. Every listener of every node, bubbling order, no capture phase.
  for (core_dom::NodeId node : path) {
    if (flag_set(event, "__stopped__")) break;
    const Value current = Value::dom(doc, node);
    promise_set(event, "currentTarget", current);
    std::vector<Value> snapshot;
    const auto& listeners = page_registries().EVENT_LISTENERS;
    for (std::uint32_t at : listener_positions(0, node))
      if (listeners[at].type == type) snapshot.push_back(listeners[at].listener);
    bool stopped_now = false;
    for (const Value& listener : snapshot) {
      (void)vm.invoke_listener(ops, listener, current, event);
      vm.drain_microtasks(ops);
      if (flag_set(event, "__stopped_now__")) {
        stopped_now = true;
        break;
      }
    }
    if (stopped_now) break;
  }
  // 6. Timers that fell due during the dispatch.
  vm.drain_timers(ops);
}

void Session::key(std::string_view key_text) {
  if (!focused) return;
  const core_dom::NodeId field = *focused;
  const std::string current = attribute(doc, field, "value").value_or("");
  std::optional<std::string> next;
  if (key_text == "Backspace") next = drop_last_code_point(current);
  else if (code_points(key_text) == 1) next = current + std::string(key_text);
  const std::pair<std::string, Value> key_extra[] = {{"key", Value::string(key_text)}};
  dispatch_with(field, "keydown", key_extra);
  // The value is edited even when a keydown listener called preventDefault.
  if (next && *next != current) {
    doc.borrow_mut()->set_attribute(field, "value", *next);
    mark_page_changed();
    dispatch_with(field, "input");
  }
  dispatch_with(field, "keyup", key_extra);
  if (key_text == "Enter") dispatch_with(field, "change");
}

void Session::click(core_dom::NodeId node) {
  const std::string type = ascii_lower(attribute(doc, node, "type").value_or(""));
  const bool toggles = has_tag(doc, node, "input") && (type == "radio" || type == "checkbox");
  if (toggles) {
    // The state changes before the click event, so preventDefault cannot undo
    // it; other radio buttons of the group are left alone.
    {
      auto d = doc.borrow_mut();
      if (type == "checkbox" && d->get_attribute(node, "checked")) d->remove_attribute(node, "checked");
      else d->set_attribute(node, "checked", "");
    }
    mark_page_changed();
    dispatch_with(node, "click");
    dispatch_with(node, "change");
  } else {
    dispatch_with(node, "click");
  }
  // Focus moves to the nearest input or textarea at or above the node.
  focused.reset();
  auto d = doc.borrow();
  std::optional<core_dom::NodeId> at = node;
  for (std::size_t hops = 0; at && d->contains(*at) && hops <= d->size(); ++hops) {
    if (const auto* e = d->element(*at); e && (e->tag == "input" || e->tag == "textarea")) {
      focused = *at;
      break;
    }
    at = d->node(*at).parent;
  }
}

void Session::resize(float width, float height) {
  auto clamp = [](float v) { return v > 0 ? v : 0.0f; };
  page_registries().VIEWPORT = {clamp(width), clamp(height)};
  dispatch_with(doc.borrow()->root(), "resize");
}

void Session::scroll(float y) {
  page_registries().SCROLL = {0, y >= 0 ? y : 0.0f};
  dispatch_with(doc.borrow()->root(), "scroll");
}

void Session::set_value(core_dom::NodeId node, std::string_view value) {
  doc.borrow_mut()->set_attribute(node, "value", value);
  mark_page_changed();
  dispatch_with(node, "input");
  dispatch_with(node, "change");
}

void Session::settle_sockets() {
  vm.drain_sockets(std::span<const Op>(chunk.ops));
  pump();
}

void Session::pump() {
  auto& clock = loop_clock();
  const auto deadline = clock.now() + SCRIPT_CHAIN_DEADLINE;
  const InsertedScriptsFirst scripts_first;
  for (int pass = 0; pass < SCRIPT_CHAIN_PASSES; ++pass) {
    // Injected scripts compile into the chunk first: the op list is taken
    // after they may have moved it.
    run_injected_scripts();
    const std::span<const Op> ops(chunk.ops);
    vm.drain_microtasks(ops);
    vm.drain_timers(ops);
    if (vm.sweep_custom_element_upgrades(ops)) {
      vm.drain_microtasks(ops);
      vm.drain_timers(ops);
    }
    // Again while the timers inserted scripts.
    if (page_registries().PENDING_SCRIPTS.empty() || clock.now() >= deadline) break;
  }
}

}  // namespace core_js::vm
