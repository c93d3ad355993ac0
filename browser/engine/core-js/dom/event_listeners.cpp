// The listener natives of DOM nodes (DOM Standard 2.7 "Interface EventTarget",
// as far as this engine models listeners), the inline "on..." attributes of a
// page at load and their lazy compile at dispatch, reportError, focus and blur.
#include <algorithm>
#include <array>
#include <set>
#include <unordered_map>

#include "core_base/text.h"
#include "core_js/dom/events.h"
#include "core_js/front/parser.h"
#include "core_js/host/console.h"
#include "core_js/host/event_queues.h"
#include "core_js/host/page_state.h"
#include "core_js/dom/script_policy.h"
#include "core_js/builtins/member_access.h"
#include "core_js/interp/exec.h"
#include "core_js/dom/listeners.h"
#include "core_js/dom/custom_elements.h"

namespace core_js::vm {

namespace {

using value_access::ValueKind;

// Nodes whose inline handlers were wired at load, as (document, node): the
// lazy compile leaves them alone whatever their attributes say.
std::set<std::pair<std::uint64_t, std::size_t>>& load_wired() {
  thread_local std::set<std::pair<std::uint64_t, std::size_t>> WIRED;
  return WIRED;
}

struct ListenerOptions {
  bool capture = false;
  bool once = false;
  Value signal;  // undefined when there is none
};

// The third argument: a plain object gives capture, once and signal from its
// members; any other value is capture by its truthiness (every other heap
// value is true).
ListenerOptions read_options(std::span<const Value> args, bool with_once_and_signal) {
  ListenerOptions o;
  if (args.size() < 3) return o;
  const Value& v = args[2];
  if (!v.is_object()) {
    o.capture = v.truthy();
    return o;
  }
  o.capture = get_member(v, "capture").truthy();
  if (!with_once_and_signal) return o;
  o.once = get_member(v, "once").truthy();
  if (Value signal = get_member(v, "signal"); signal.is_object()) o.signal = std::move(signal);
  return o;
}

// What the index remembers of the table to notice a change made behind it:
// storage, size and the first and last records.
struct TableMark {
  const ListenerRecord* data = nullptr;
  std::size_t size = 0;
  std::size_t first_node = 0;
  std::size_t last_node = 0;
  std::uint64_t first_listener = 0;
  std::uint64_t last_listener = 0;
  friend bool operator==(const TableMark&, const TableMark&) = default;
};

TableMark mark_of(const std::vector<ListenerRecord>& listeners) {
  TableMark m{listeners.data(), listeners.size()};
  if (listeners.empty()) return m;
  m.first_node = listeners.front().node.index;
  m.last_node = listeners.back().node.index;
  m.first_listener = listeners.front().listener.bits();
  m.last_listener = listeners.back().listener.bits();
  return m;
}

// An index of EVENT_LISTENERS by (document, node). It stays valid while the
// table keeps the mark it had when the index last saw it and nothing was
// removed since; an append or a rewrite by other code changes the mark and so
// rebuilds it.
struct DocNodeHash {
  std::size_t operator()(const std::pair<std::uint64_t, std::size_t>& k) const noexcept {
    return std::hash<std::uint64_t>{}(k.first * 0x9e3779b97f4a7c15ULL ^ k.second);
  }
};

struct ListenerIndex {
  std::uint64_t page_doc = 0;
  TableMark mark;
  bool valid = false;
  std::unordered_map<std::pair<std::uint64_t, std::size_t>, std::vector<std::uint32_t>, DocNodeHash> by_node;
};

ListenerIndex& listener_index() {
  thread_local ListenerIndex INDEX;
  return INDEX;
}

std::pair<std::uint64_t, std::size_t> index_key(const ListenerRecord& r, std::uint64_t page_doc) {
  return {r.doc_id == 0 ? page_doc : r.doc_id, r.node.index};
}

// The index, rebuilt when the table changed behind it.
ListenerIndex& current_index() {
  ListenerIndex& index = listener_index();
  const auto& listeners = page_registries().EVENT_LISTENERS;
  const std::uint64_t page_doc = page_doc_id();
  if (index.valid && index.page_doc == page_doc && index.mark == mark_of(listeners)) return index;
  index.by_node.clear();
  for (std::size_t i = 0; i < listeners.size(); ++i)
    index.by_node[index_key(listeners[i], page_doc)].push_back(static_cast<std::uint32_t>(i));
  index.page_doc = page_doc;
  index.mark = mark_of(listeners);
  index.valid = true;
  return index;
}

// Appends a record and keeps the index in step.
void append_record(ListenerRecord record) {
  ListenerIndex& index = current_index();
  auto& listeners = page_registries().EVENT_LISTENERS;
  const auto key = index_key(record, index.page_doc);
  listeners.push_back(std::move(record));
  index.by_node[key].push_back(static_cast<std::uint32_t>(listeners.size() - 1));
  index.mark = mark_of(listeners);
}

std::uint64_t doc_id_of(const Value& node) { return node.doc().handle().borrow()->doc_id(); }

NativeResult add_event_listener(const Value& self, std::span<const Value> args) {
  if (self.kind() != ValueKind::Dom || args.empty()) return Value();
  std::string type = args[0].display_string();
  if (args.size() == 1) return Value();
  const ListenerOptions o = read_options(args, true);
  const std::uint64_t doc_id = doc_id_of(self);
  const core_dom::NodeId node = self.node_id();
  const Value& listener = args[1];
  // An aborted signal registers nothing; a live one is bound before the
  // duplicate test, so aborting it also takes an equal earlier record.
  if (!o.signal.is_undefined()) {
    if (get_member(o.signal, "aborted").truthy()) return Value();
    bind_signal_listener(o.signal, doc_id, node, type, listener, o.capture);
  }
  const auto& listeners = page_registries().EVENT_LISTENERS;
  for (std::uint32_t at : listener_positions(doc_id, node)) {
    const ListenerRecord& r = listeners[at];
    if (r.capture == o.capture && r.type == type && r.listener == listener) return Value();
  }
  Value options = args.size() >= 3 ? args[2] : Value();
  append_record(ListenerRecord{std::move(type), node, listener, std::move(options), doc_id, o.once, o.capture});
  return Value();
}

NativeResult remove_event_listener(const Value& self, std::span<const Value> args) {
  if (self.kind() != ValueKind::Dom) return Value();
  const std::string type = args.empty() ? std::string() : args[0].display_string();
  const std::uint64_t doc_id = doc_id_of(self);
  const core_dom::NodeId node = self.node_id();
  auto& listeners = page_registries().EVENT_LISTENERS;
  if (args.size() < 2) {
    std::erase_if(listeners, [&](const ListenerRecord& r) {
      return r.node == node && r.type == type && listener_on(r, doc_id, node);
    });
    listeners_changed();
    return Value();
  }
  const bool capture = read_options(args, false).capture;
  std::erase_if(listeners, [&](const ListenerRecord& r) {
    return r.node == node && r.capture == capture && r.type == type && r.listener == args[1] &&
           listener_on(r, doc_id, node);
  });
  listeners_changed();
  return Value();
}

NativeResult focus_native(const Value& self, std::span<const Value>) {
  if (self.kind() != ValueKind::Dom) return Value();
  self.doc().handle().borrow_mut()->set_focus(self.node_id());
  return Value();
}

NativeResult blur_native(const Value& self, std::span<const Value>) {
  if (self.kind() != ValueKind::Dom) return Value();
  auto doc = self.doc().handle().borrow_mut();
  if (doc->focus() == self.node_id()) doc->clear_focus();
  return Value();
}

template <NativeFn F>
std::optional<Value> method(const DomRead&) {
  return Value::native(F);
}

constexpr DomMemberRow EVENT_METHODS[] = {
    {"addEventListener", method<&add_event_listener>},
    {"removeEventListener", method<&remove_event_listener>},
    {"focus", method<&focus_native>},
    {"blur", method<&blur_native>},
    {"createEvent", method<&create_event_native>},
};

bool is_blank(std::string_view text) { return core_base::trim_ascii_whitespace(text).empty(); }

// The function an inline attribute stands for: its text as the body of a
// function of `event`, as new Function('event', text) builds it.
ExecResult compile_handler(Vm& vm, std::string_view source) {
  const Value params[] = {Value::string("event"), Value::string(source)};
  return vm.eval_source_in(function_ctor_source(params), env::Env::root());
}

}  // namespace

std::span<const DomMemberRow> event_method_rows() { return EVENT_METHODS; }

void register_inline_handlers::walk(const core_dom::Document& doc, core_dom::NodeId node,
                                    std::vector<InlineHandler>& out) {
  // Pre-order with an explicit stack: a page may nest elements without bound.
  // The "on" names are made once; most elements have no attribute at all and
  // are passed over without a look-up.
  static const auto ATTR_NAMES = [] {
    std::array<std::string, std::size(INLINE_EVENT_NAMES)> names;
    for (std::size_t i = 0; i < names.size(); ++i) names[i] = "on" + std::string(INLINE_EVENT_NAMES[i]);
    return names;
  }();
  std::vector<core_dom::NodeId> stack{node};
  while (!stack.empty()) {
    const core_dom::NodeId at = stack.back();
    stack.pop_back();
    const core_dom::NodeKind::Element* el = doc.element(at);
    // Only an element with an "on" attribute is looked at name by name: most
    // have none, and a look-up of every event name for each element of a
    // large page cost more than the rest of the walk.
    const bool any_on = el != nullptr && std::ranges::any_of(el->attr_order, [](const std::string& name) {
      return name.size() > 2 && name[0] == 'o' && name[1] == 'n';
    });
    if (any_on) {
      for (std::size_t i = 0; i < ATTR_NAMES.size(); ++i) {
        auto value = doc.get_attribute_exact(at, ATTR_NAMES[i]);
        if (value && !is_blank(*value)) {
          out.push_back(InlineHandler{std::string(INLINE_EVENT_NAMES[i]), at, std::string(*value)});
        }
      }
    }
    if (!doc.contains(at)) continue;
    const auto& children = doc.node(at).children;
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  }
}

std::vector<InlineHandler> mark_inline_handlers(const DocHandle& handle) {
  std::vector<InlineHandler> handlers;
  auto doc = handle.borrow_mut();
  register_inline_handlers::walk(*doc, doc->root(), handlers);
  std::set<std::size_t> numbered;
  for (const InlineHandler& h : handlers) {
    if (!numbered.insert(h.node.index).second) continue;
    doc->set_attribute(h.node, "data-tv-oc", std::to_string(numbered.size() - 1));
  }
  return handlers;
}

void register_load_handlers(Vm& vm, const DocHandle& doc, std::span<const InlineHandler> handlers) {
  const std::uint64_t doc_id = doc.borrow()->doc_id();
  for (const InlineHandler& h : handlers) {
    load_wired().insert({doc_id, h.node.index});
    // The page's script policy rules inline handlers as it rules the lazy ones.
    std::optional<std::string> nonce;
    if (auto n = doc.borrow()->get_attribute(h.node, "nonce")) nonce = std::string(*n);
    if (!inline_script_allowed(nonce)) continue;
    const std::string source = function_ctor_source(
        std::array{Value::string("event"), Value::string(h.source)});
    if (auto program = parser::parse_program(source); !program) {
      push_console_line(4, "SyntaxError: " + program.error());
      continue;
    }
    ExecResult made = compile_handler(vm, h.source);
    if (!made) {
      push_console_line(4, uncaught_line(made.error(), std::nullopt));
      continue;
    }
    append_record(ListenerRecord{h.type, h.node, std::move(*made), Value(), doc_id});
  }
}

void compile_inline_handlers(Vm& vm, const DocHandle& doc, std::span<const core_dom::NodeId> path,
                             std::string_view type) {
  const std::uint64_t doc_id = doc.borrow()->doc_id();
  // Only the page's document has a browsing context to run handlers in.
  if (doc_id != page_doc_id()) return;
  const std::string attribute = "on" + std::string(type);
  const OnHandlers& slots = on_handlers(doc_id);
  const auto& wired = load_wired();
  for (core_dom::NodeId node : path) {
    if (wired.contains({doc_id, node.index}) || slots.contains(std::pair{node, std::string(type)})) continue;
    std::optional<std::string> body;
    std::optional<std::string> nonce;
    {
      auto d = doc.borrow();
      if (auto a = d->get_attribute(node, attribute)) body = std::string(*a);
      if (!body || is_blank(*body)) continue;
      if (auto n = d->get_attribute(node, "nonce")) nonce = std::string(*n);
    }
    if (!inline_script_allowed(nonce)) continue;
    ExecResult made = compile_handler(vm, *body);
    if (made && is_plain_callable(*made)) set_event_handler_slot(doc_id, node, type, std::move(*made));
  }
}

std::span<const std::uint32_t> listener_positions(std::uint64_t doc_id, core_dom::NodeId node) {
  ListenerIndex& index = current_index();
  auto found = index.by_node.find({doc_id == 0 ? index.page_doc : doc_id, node.index});
  if (found == index.by_node.end()) return {};
  return found->second;
}

void listeners_changed() { listener_index().valid = false; }

void reset_event_tables() {
  listeners_changed();
  load_wired().clear();
  reset_signal_bindings();
}

NativeResult report_error_native(const Value&, std::span<const Value> args) {
  const Value v = args.empty() ? Value() : args[0];
  const Value message = get_member(v, "message");
  const Value name = message.is_undefined() ? Value() : get_member(v, "name");
  std::string text = "Uncaught ";
  if (message.is_undefined() || name.is_undefined()) {
    v.display(text);
  } else {
    name.display(text);
    text += ": ";
    message.display(text);
  }
  push_console_line(4, std::move(text));
  return Value();
}

}  // namespace core_js::vm
