// Event dispatch on DOM nodes (DOM Standard 2.9, "dispatching events", as far as
// this engine models events): lazily compiled inline handlers, the capture,
// target and bubble phases, click() with its default action and postMessage on
// a node; and the inline-script check of the page's Content-Security-Policy.
#include <cstdio>

#include "core_base/text.h"
#include "core_js/dom/events.h"
#include "core_js/dom/script_policy.h"
#include "core_js/bridges/connect_guard.h"
#include "core_js/host/console.h"
#include "core_js/builtins/member_access.h"
#include "core_js/builtins/promise.h"
#include "core_js/dom/listeners.h"
#include "core_js/host/page_state.h"
#include "event_dispatch.h"
#include "dom_tables.h"

namespace core_js::vm {

using value_access::ValueKind;

std::optional<core_security::csp::PolicySet>& page_script_policy() { return page_policies(); }

bool inline_script_allowed(std::optional<std::string_view> nonce) {
  const auto& policy = page_script_policy();
  if (!policy) return true;
  const auto verdict = policy->allows_inline(core_security::csp::Kind::Script, nonce, std::nullopt);
  if (!std::holds_alternative<core_security::csp::Block>(verdict)) return true;
  std::fputs("[csp] blocked inline script\n", stderr);
  return false;
}

namespace {


// A property counts as set only when it holds exactly true.
bool flag_set(const Value& event, std::string_view name) { return get_member(event, name) == Value::boolean(true); }

void set_if_plain(const Value& event, std::string_view name, Value value) {
  if (event.kind() == ValueKind::Object) promise_set(event, name, std::move(value));
}

// The target followed by its ancestors, nearest first. A parent chain is
// acyclic; the bound only guards against a foreign or damaged tree.
std::vector<core_dom::NodeId> event_path(const core_dom::Document& doc, core_dom::NodeId target) {
  std::vector<core_dom::NodeId> path{target};
  std::optional<core_dom::NodeId> parent = doc.node(target).parent;
  while (parent && path.size() <= doc.size()) {
    path.push_back(*parent);
    parent = doc.node(*parent).parent;
  }
  return path;
}

// Removes the first record equal to `record` in node, type, handler and once flag.
void remove_once_record(std::uint64_t doc_id, const ListenerRecord& record) {
  auto& listeners = page_registries().EVENT_LISTENERS;
  for (auto it = listeners.begin(); it != listeners.end(); ++it) {
    if (it->node == record.node && it->once && it->type == record.type && it->listener == record.listener &&
        listener_on(*it, doc_id, record.node)) {
      listeners.erase(it);
      listeners_changed();
      return;
    }
  }
}

enum class Walk : bool { Go, Stop };

// The phase of a dispatch step: capture (1, capturing listeners) or bubble (3,
// the others); the target itself is phase 2 and runs every listener.
enum class Phase : std::uint8_t { Capture = 1, Bubble = 3 };

// One dispatch in progress.
struct Dispatch {
  Vm& vm;
  std::span<const Op> ops;
  const DocHandle& doc;
  std::uint64_t doc_id;
  std::string type;
  const Value& event;

  // One node of a phase (steps 5a-5d); Stop when the dispatch ends.
  Walk deliver_at(core_dom::NodeId node, bool at_target, Phase phase) const {
    if (flag_set(event, "__stopped__")) return Walk::Stop;
    const Value current = Value::dom(doc, node);
    set_if_plain(event, "currentTarget", current);
    set_if_plain(event, "eventPhase", Value::number(at_target ? 2 : static_cast<double>(phase)));
    const bool capture = phase == Phase::Capture;
    std::vector<ListenerRecord> matching;
    const auto& listeners = page_registries().EVENT_LISTENERS;
    for (std::uint32_t at : listener_positions(doc_id, node)) {
      const ListenerRecord& r = listeners[at];
      if ((at_target || r.capture == capture) && r.type == type) matching.push_back(r);
    }
    for (const ListenerRecord& r : matching) {
      if (r.once) remove_once_record(doc_id, r);
      ExecResult outcome = vm.invoke_listener(ops, r.listener, current, event);
      if (!outcome) push_console_line(4, "Uncaught " + outcome.error().display_string() + limit_where(outcome.error()));
      if (flag_set(event, "__stopped_now__")) return Walk::Stop;
    }
    return Walk::Go;
  }
};

}  // namespace

ExecResult dispatch_event(Vm& vm, std::span<const Op> ops, const Value& target, const Value& event) {
  if (!is_dom(target)) return Value::boolean(true);
  const DocHandle& doc = target.doc().handle();
  const core_dom::NodeId target_node = target.node_id();
  // 1. Type, target and the bubbles flag, read once.
  const Dispatch dispatch{vm, ops, doc, doc.borrow()->doc_id(), get_member(event, "type").display_string(), event};
  set_if_plain(event, "target", target);
  const bool bubbles = flag_set(event, "bubbles");
  // 2-3. The path and its inline handlers.
  const std::vector<core_dom::NodeId> path = event_path(*doc.borrow(), target_node);
  compile_inline_handlers(vm, doc, path, dispatch.type);
  // 4-5. Capture from the farthest ancestor inward, then the target and bubbling.
  Walk walk = Walk::Go;
  for (std::size_t i = path.size(); walk == Walk::Go && i-- > 1;)
    walk = dispatch.deliver_at(path[i], false, Phase::Capture);
  const std::size_t bubble_end = bubbles ? path.size() : 1;
  for (std::size_t i = 0; walk == Walk::Go && i < bubble_end; ++i)
    walk = dispatch.deliver_at(path[i], i == 0, Phase::Bubble);
  // 6. The end of the dispatch.
  set_if_plain(event, "eventPhase", Value::number(0));
  return Value::boolean(!flag_set(event, "defaultPrevented"));
}

ExecResult element_click(Vm& vm, std::span<const Op> ops, const Value& element) {
  if (!is_dom(element)) return Value::boolean(true);
  const DocHandle& doc = element.doc().handle();
  const core_dom::NodeId node = element.node_id();
  // 1. The default action of a checkbox or radio button comes first and stands
  // even when a listener prevents the default.
  bool toggled = false;
  {
    auto d = doc.borrow_mut();
    const auto* e = d->element(node);
    if (e && e->tag == "input") {
      std::string kind(d->get_attribute(node, "type").value_or(""));
      core_base::make_ascii_lower(kind);
      if (kind == "radio") {
        d->set_attribute(node, "checked", "");
        toggled = true;
      } else if (kind == "checkbox") {
        if (d->get_attribute(node, "checked")) d->remove_attribute(node, "checked");
        else d->set_attribute(node, "checked", "");
        toggled = true;
      }
    }
  }
  if (toggled) mark_page_changed();
  // 2. The click event with its own natives.
  const Value event = make_click_event();
  // 3.
  return dispatch_event(vm, ops, element, event);
}

ExecResult post_message(Vm& vm, std::span<const Op> ops, const Value& node, const Value& data) {
  if (!is_dom(node)) return Value();
  const DocHandle& doc = node.doc().handle();
  const Value event = make_object(BorrowedPairs{{"type", Value::string("message")},
                                                {"data", data},
                                                {"origin", Value::string("")},
                                                {"source", node},
                                                {"target", node}});
  std::vector<Value> handlers;
  for (const ListenerRecord& r : page_registries().EVENT_LISTENERS)
    if (dom_tables::record_of(r, doc, node.node_id()) && r.type == "message") handlers.push_back(r.listener);
  for (const Value& handler : handlers) {
    ExecResult r = vm.call(ops, handler, Value(), std::span<const Value>(&event, 1));
    if (!r) return r;
  }
  if (auto onmessage = dom_tables::expando(doc, node.node_id(), "onmessage"); onmessage && is_plain_callable(*onmessage)) {
    ExecResult r = vm.call(ops, *onmessage, Value(), std::span<const Value>(&event, 1));
    if (!r) return r;
  }
  return Value();
}

}  // namespace core_js::vm
