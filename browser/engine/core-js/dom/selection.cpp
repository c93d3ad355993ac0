// The document selection: one optional range object per document, and the
// Selection snapshot objects that getSelection builds. The methods act on the
// page document's stored range, never on the snapshot's data properties.
// A page load forgets every selection, so a later page never holds an earlier
// page's range (nor, through it, that page's document).
// DEPARTURE: getSelection returns a snapshot and "type" follows the range's text,
// not its collapsed flag (Selection API 3): the selection is a script-side record.
#include <cmath>
#include <limits>
#include <map>

#include "core_js/dom/window.h"
#include "core_js/host/event_queues.h"
#include "core_js/dom/listeners.h"
#include "core_js/dom/thread_tables.h"

namespace core_js::vm {

using value_access::ValueKind;

namespace {

// Document id -> the range object selected in that document.
std::map<std::uint64_t, Value>& selection_ranges() {
  thread_local std::map<std::uint64_t, Value> SELECTION_RANGE;
  return SELECTION_RANGE;
}

std::optional<Value> stored() {
  auto& ranges = selection_ranges();
  auto it = ranges.find(page_doc_id());
  if (it == ranges.end()) return std::nullopt;
  return it->second;
}

void store(Value range) { selection_ranges().insert_or_assign(page_doc_id(), std::move(range)); }

bool is_node(const Value& v) { return v.kind() == ValueKind::Dom; }

Value arg(std::span<const Value> args, std::size_t i) { return i < args.size() ? args[i] : Value(); }

Value prop(const Value& object, std::string_view key) {
  if (!object.is_object()) return Value();
  return obj_get(object, key).value_or(Value());
}

// The range text of a stored range; "" when a boundary is unusable.
std::string text_of(const Value& range) {
  const auto start = range_point(range, "start");
  const auto end = range_point(range, "end");
  if (!start || !end) return {};
  return range_text(*start->doc.borrow(), start->node, start->offset, end->node, end->offset);
}

NativeResult to_string(const Value&, std::span<const Value>) {
  const auto range = stored();
  return Value::string(range ? text_of(*range) : std::string());
}

NativeResult get_range_at(const Value&, std::span<const Value> args) {
  const auto range = stored();
  if (range && arg(args, 0).to_number() == 0) return *range;
  return std::unexpected(dom_exc("IndexSizeError", "there is no range at that index"));
}

NativeResult select_all_children(const Value&, std::span<const Value> args) {
  const Value node = arg(args, 0);
  if (!is_node(node)) return Value();
  const DocHandle handle = node.doc().handle();
  const std::uint64_t length = range_node_length(*handle.borrow(), node.node_id());
  store(make_range_on(handle, node.node_id(), 0, static_cast<double>(length)));
  return Value();
}

NativeResult remove_all_ranges(const Value&, std::span<const Value>) {
  selection_ranges().erase(page_doc_id());
  return Value();
}

NativeResult add_range(const Value&, std::span<const Value> args) {
  if (const Value range = arg(args, 0); range.is_object()) store(range);
  return Value();
}

NativeResult collapse(const Value&, std::span<const Value> args) {
  const Value node = arg(args, 0);
  if (!is_node(node)) return Value();
  const double d = args.size() > 1 ? args[1].to_number() : std::numeric_limits<double>::quiet_NaN();
  double offset = 0;
  if (d > 0) offset = d >= 18446744073709551615.0 ? 18446744073709551615.0 : std::trunc(d);
  store(make_range_on(node.doc().handle(), node.node_id(), offset, offset));
  return Value();
}

template <bool ToEnd>
NativeResult collapse_to(const Value&, std::span<const Value>) {
  const auto range = stored();
  if (!range) return Value();
  const char* from = ToEnd ? "end" : "start";
  const std::string p(from);
  range_set_boundary(*range, ToEnd ? "start" : "end", prop(*range, p + "Container"),
                     prop(*range, p + "Offset").to_number());
  return Value();
}

NativeResult contains_node(const Value&, std::span<const Value> args) {
  const Value node = arg(args, 0);
  const auto range = stored();
  if (!is_node(node) || !range) return Value::boolean(false);
  const auto start = range_point(*range, "start");
  if (!start) return Value::boolean(false);
  const auto doc = node.doc().handle().borrow();
  if (doc->doc_id() != start->doc.borrow()->doc_id()) return Value::boolean(false);
  // The start container is the node or one of its ancestors.
  std::optional<core_dom::NodeId> at = node.node_id();
  for (std::size_t steps = 0; at && steps <= doc->size(); ++steps) {
    if (*at == start->node) return Value::boolean(true);
    at = doc->node(*at).parent;
  }
  return Value::boolean(false);
}

}  // namespace

NativeResult empty_selection(const Value&, std::span<const Value>) {
  const auto range = stored();
  bool empty_text = true;
  Value anchor = Value::null(), focus = Value::null(), anchor_offset = Value::number(0),
        focus_offset = Value::number(0);
  if (range) {
    empty_text = text_of(*range).empty();
    anchor = prop(*range, "startContainer");
    focus = prop(*range, "endContainer");
    anchor_offset = prop(*range, "startOffset");
    focus_offset = prop(*range, "endOffset");
  }
  const Value clear = Value::native(&remove_all_ranges);
  return make_object(BorrowedPairs{
      {"rangeCount", Value::number(range ? 1 : 0)},
      {"isCollapsed", Value::boolean(empty_text)},
      {"type", Value::string(!range ? "None" : empty_text ? "Caret" : "Range")},
      {"anchorNode", anchor},
      {"focusNode", focus},
      {"anchorOffset", anchor_offset},
      {"focusOffset", focus_offset},
      {"toString", Value::native(&to_string)},
      {"getRangeAt", Value::native(&get_range_at)},
      {"selectAllChildren", Value::native(&select_all_children)},
      {"removeAllRanges", clear},
      {"empty", clear},
      {"addRange", Value::native(&add_range)},
      {"collapse", Value::native(&collapse)},
      {"collapseToEnd", Value::native(&collapse_to<true>)},
      {"collapseToStart", Value::native(&collapse_to<false>)},
      {"containsNode", Value::native(&contains_node)},
  });
}

void reset_selection() { selection_ranges().clear(); }
void ensure_selection_table() { (void)selection_ranges(); }

}  // namespace core_js::vm
