// Script-visible ranges: plain objects whose boundary points live in data
// properties that every range native reads back when it runs. Offsets in text
// and comment nodes count Unicode characters. Ranges are not live: tree changes
// never move their boundaries.
// DEPARTURE: boundaries are neither validated nor kept in order, and contents are
// removed only within one container (DOM 5.5): ranges stay plain script objects.
#include <cmath>
#include <limits>

#include "core_base/utf8.h"
#include "core_html/parser.h"
#include "core_js/dom/window.h"
#include "core_js/host/page_state.h"
#include "core_js/builtins/member_access.h"
#include "core_js/builtins/promise.h"
#include "core_js/dom/core.h"

namespace core_js::vm {

using core_dom::NodeId;
using value_access::ValueKind;

namespace {

bool is_node(const Value& v) { return v.kind() == ValueKind::Dom; }

// A non-object or a missing key reads as an empty `Value`, which `is_node` rejects, so callers
// needn't tell the two cases apart.
Value prop(const Value& object, std::string_view key) {
  if (!object.is_object()) return Value();
  return obj_get(object, key).value_or(Value());
}

// `props()` is used without a check, so callers must make sure that `object` is an object first,
// as `range_set_boundary` and `range_sync_collapsed` do.
void set_prop(const Value& object, std::string_view key, Value value) {
  obj_set(*object.props().borrow_mut(), key, std::move(value));
}

// The byte position of character `index` of `text` (the end when it is past it).
std::size_t byte_at(std::string_view text, std::uint64_t index) {
  // Each decode step moves `pos` past one character, so the cost grows with `index`, and the
  // result lies on a character boundary as long as decoding does.
  std::size_t pos = 0;
  for (std::uint64_t i = 0; i < index && pos < text.size(); ++i) core_base::decode_utf8_at(text, pos);
  return pos;
}

// Characters [from, to) of `text`; empty when `to` is not above `from`.
std::string_view chars(std::string_view text, std::uint64_t from, std::uint64_t to) {
  if (to <= from) return {};
  const std::size_t a = byte_at(text, from);
  // The second search starts at `a` and counts only `to - from` characters. For "aéb" with
  // characters 1 to 3, `a` is 1, the two characters after it take 3 bytes, `b` is 4 and the result
  // is "éb".
  const std::size_t b = a + byte_at(text.substr(a), to - from);
  return text.substr(a, b - a);
}

const std::string* text_of(const core_dom::Document& doc, NodeId node) {
  const auto& kind = doc.node(node).kind;
  if (const auto* t = kind.text()) return &t->text;
  return nullptr;
}

double offset_number(std::span<const Value> args, std::size_t i) {
  // A missing argument becomes NaN, which `range_set_boundary` stores as offset 0.
  return i < args.size() ? args[i].to_number() : std::numeric_limits<double>::quiet_NaN();
}

Value arg(std::span<const Value> args, std::size_t i) { return i < args.size() ? args[i] : Value(); }

// The range text walk with its own stack: pre-order from the root, with the
// in-range and done flags of the text between two points.
struct TextWalk {
  const core_dom::Document& doc;
  NodeId start, end;
  std::uint64_t start_offset, end_offset;
  std::string out;
  bool in_range = false;
  bool done = false;

  struct Frame {
    // A copy of the child list, of which the frame visits the indexes from `next` up to but not
    // including `stop`.
    std::vector<NodeId> children;
    std::size_t next;
    std::size_t stop;
    // Set on the frame of the end container: the range ends once that frame is used up, even if it
    // had no children to visit.
    bool done_after;
  };
  std::vector<Frame> stack;

  // Compares in 64 bits before narrowing, so an offset far past the child count becomes the count
  // instead of being cut off.
  static std::size_t clip(std::uint64_t v, std::size_t n) { return v < n ? static_cast<std::size_t>(v) : n; }

  void visit(NodeId node) {
    if (done) return;
    const auto& data = doc.node(node);
    if (const auto* t = data.kind.text()) {
      // The end is tested before the start. Equal text containers never get here, since
      // `range_text` answers them itself. If the end comes first in tree order, `in_range` is
      // still false, so the walk finishes with no text.
      if (node == end) {
        if (in_range) out += chars(t->text, 0, end_offset);
        done = true;
      } else if (node == start) {
        in_range = true;
        out += t->text.substr(byte_at(t->text, start_offset));
      } else if (in_range) {
        out += t->text;
      }
      return;
    }
    const std::size_t n = data.children.size();
    Frame f{data.children, 0, n, false};
    // With both points in one container, only the children between the two offsets are walked.
    // Offsets 1 and 3 give `next` 1 and `stop` 3, so children 1 and 2 are visited; a start above
    // the end visits none.
    if (node == start && node == end) {
      in_range = true;
      f.next = clip(start_offset, n);
      f.stop = clip(end_offset, n);
      f.done_after = true;
    } else if (node == end) {
      f.stop = clip(end_offset, n);
      f.done_after = true;
    } else if (node == start) {
      in_range = true;
      // Children before the start offset are skipped altogether, while `stop` stays at the full
      // count because the end lies elsewhere.
      f.next = clip(start_offset, n);
    }
    stack.push_back(std::move(f));
  }

  std::string run() {
    visit(doc.root());
    while (!stack.empty()) {
      Frame& top = stack.back();
      if (top.next < top.stop && !done) {
        // `visit` may push onto `stack` and so invalidate `top`. The index is advanced and the
        // child id passed by value before that happens, and the loop fetches the top frame again
        // on its next turn.
        visit(top.children[top.next++]);
        continue;
      }
      // Copied out first because `pop_back` destroys the frame that `top` refers to. Once `done`
      // is set, the remaining frames are popped without further visits.
      const bool done_after = top.done_after;
      stack.pop_back();
      if (done_after) done = true;
    }
    return std::move(out);
  }
};

NativeResult set_start(const Value& self, std::span<const Value> args) {
  range_set_boundary(self, "start", arg(args, 0), offset_number(args, 1));
  return Value();
}

NativeResult set_end(const Value& self, std::span<const Value> args) {
  range_set_boundary(self, "end", arg(args, 0), offset_number(args, 1));
  return Value();
}

template <bool Start, bool After>
NativeResult set_relative(const Value& self, std::span<const Value> args) {
  // The template flags let one body serve four script methods: `Start` picks the property prefix,
  // and `After` puts the boundary behind the node instead of in front of it.
  range_set_relative(self, Start ? "start" : "end", arg(args, 0), After);
  return Value();
}

NativeResult select_node(const Value& self, std::span<const Value> args) {
  // Both points end up in the node's parent, one child apart. For the third child the offsets are
  // 2 and 3.
  range_set_relative(self, "start", arg(args, 0), false);
  range_set_relative(self, "end", arg(args, 0), true);
  return Value();
}

NativeResult select_node_contents(const Value& self, std::span<const Value> args) {
  const Value node = arg(args, 0);
  if (!is_node(node)) return Value();
  // The length counts characters for text and comments and children for other nodes, the same
  // units in which the offsets are read back. The document borrow ends with this statement.
  const std::uint64_t length = range_node_length(*node.doc().handle().borrow(), node.node_id());
  range_set_boundary(self, "start", node, 0);
  range_set_boundary(self, "end", node, static_cast<double>(length));
  return Value();
}

NativeResult collapse(const Value& self, std::span<const Value> args) {
  // A truthy argument moves the end onto the start. Otherwise, including when the argument is
  // missing, the start moves onto the end.
  if (arg(args, 0).truthy())
    range_set_boundary(self, "end", prop(self, "startContainer"), prop(self, "startOffset").to_number());
  else
    range_set_boundary(self, "start", prop(self, "endContainer"), prop(self, "endOffset").to_number());
  return Value();
}

NativeResult delete_contents(const Value& self, std::span<const Value>) {
  range_delete_contents(self);
  return Value();
}

NativeResult clone_contents(const Value& self, std::span<const Value>) { return range_clone_contents(self); }

NativeResult extract_contents(const Value& self, std::span<const Value>) {
  // The copy has to be made before the deletion, which would leave nothing to copy.
  // `range_delete_contents` does nothing when the containers differ, so in that case the copied
  // nodes also stay in the tree.
  Value clone = range_clone_contents(self);
  range_delete_contents(self);
  return clone;
}

NativeResult to_string(const Value& self, std::span<const Value>) {
  const auto start = range_point(self, "start");
  const auto end = range_point(self, "end");
  // A boundary whose container is no longer a node, for instance after script overwrote the
  // property, gives an empty string.
  if (!start || !end) return Value::string("");
  return Value::string(range_text(*start->doc.borrow(), start->node, start->offset, end->node, end->offset));
}

NativeResult bounding_rect(const Value&, std::span<const Value>) {
  BorrowedPairs fields;
  for (std::string_view name : {"x", "y", "top", "left", "right", "bottom", "width", "height"})
    fields.emplace_back(name, Value::number(0));
  return make_object(std::move(fields));
}

// DEPARTURE: the markup is parsed in a body context whatever the start container
// (DOM Parsing "createContextualFragment"): one context keeps the parse simple.
NativeResult contextual_fragment(const Value& self, std::span<const Value> args) {
  const std::string markup = arg(args, 0).display_string();
  const Value container = prop(self, "startContainer");
  if (!is_node(container)) return Value::null();
  // The markup is parsed into a document of its own, so its node ids mean nothing in the
  // container's document. Each top-level child is therefore imported there before it is appended
  // to the new fragment.
  const core_dom::Document parsed = core_html::parse_fragment(markup, "body", core_dom::NS_HTML);
  const auto holder = core_html::fragment_root(parsed);
  if (!holder) return Value::null();
  const DocHandle handle = container.doc().handle();
  auto doc = handle.borrow_mut();
  const NodeId fragment = doc->create_fragment();
  for (NodeId child : parsed.node(*holder).children) {
    const NodeId copy = dom_import(*doc, parsed, child);
    (void)doc->append_child(fragment, copy);
  }
  return Value::dom(handle, fragment);
}

}  // namespace

// Gives the largest meaningful offset in a node: "é" has length 1 although it takes two bytes, and
// an element with three children has length 3.
std::uint64_t range_node_length(const core_dom::Document& doc, NodeId node) {
  const auto& kind = doc.node(node).kind;
  if (const auto* t = kind.text()) return core_base::utf8_length(t->text);
  if (const auto* c = kind.comment()) return core_base::utf8_length(c->text);
  return doc.node(node).children.size();
}

// `collapsed` is a stored property, not a computed one, so it has to be refreshed after a boundary
// changes. It is true only when both containers are nodes with the same id and the offsets are
// equal as numbers.
void range_sync_collapsed(const Value& range) {
  if (!range.is_object()) return;
  const Value a = prop(range, "startContainer");
  const Value b = prop(range, "endContainer");
  const bool collapsed = is_node(a) && is_node(b) && a.node_id() == b.node_id() &&
                         prop(range, "startOffset").to_number() == prop(range, "endOffset").to_number();
  set_prop(range, "collapsed", Value::boolean(collapsed));
}

void range_set_boundary(const Value& range, std::string_view prefix, const Value& container, double offset) {
  if (!is_node(container)) return;
  if (range.is_object()) {
    const std::string p(prefix);
    // NaN, infinities and negative numbers are all stored as 0. No upper limit is applied here;
    // the code that uses an offset clips it to the text or child count.
    const double stored = std::isfinite(offset) && offset > 0 ? offset : 0;
    set_prop(range, p + "Container", container);
    set_prop(range, p + "Offset", Value::number(stored));
    if (prefix == "start") set_prop(range, "commonAncestorContainer", container);
  }
  range_sync_collapsed(range);
}

void range_set_relative(const Value& range, std::string_view prefix, const Value& node, bool after) {
  if (!is_node(node)) return;
  const DocHandle handle = node.doc().handle();
  std::optional<NodeId> parent;
  std::size_t position = 0;
  {
    auto doc = handle.borrow();
    parent = doc->node(node.node_id()).parent;
    // A node without a parent has no position among siblings, so the boundary stays as it was.
    if (!parent) return;
    const auto& siblings = doc->node(*parent).children;
    for (std::size_t i = 0; i < siblings.size(); ++i)
      if (siblings[i] == node.node_id()) {
        // The position is the node's index in its parent's child list, so for index 2 the stored
        // offset is 2 before the node and 3 after it.
        position = i;
        break;
      }
  }
  // The borrow of the document ended with the block above, so it is not held while the range is
  // written.
  range_set_boundary(range, prefix, Value::dom(handle, *parent), static_cast<double>(position + (after ? 1 : 0)));
}

// Rebuilds a boundary from the script-visible properties on each call, so values that script wrote
// directly take effect. It returns nothing when the container is not a node.
std::optional<RangePoint> range_point(const Value& range, std::string_view prefix) {
  const std::string p(prefix);
  const Value container = prop(range, p + "Container");
  if (!is_node(container)) return std::nullopt;
  const double d = prop(range, p + "Offset").to_number();
  std::uint64_t offset = 0;
  if (std::isfinite(d) && d > 0)
    offset = d >= 18446744073709551615.0 ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(d);
  return RangePoint{container.doc().handle(), container.node_id(), offset};
}

std::string range_text(const core_dom::Document& doc, NodeId start, std::uint64_t start_offset, NodeId end,
                       std::uint64_t end_offset) {
  // Two points in one text node need no tree walk. A comment node fails `text_of` and goes through
  // the walk, which adds nothing for it.
  if (start == end)
    if (const std::string* t = text_of(doc, start)) return std::string(chars(*t, start_offset, end_offset));
  return TextWalk{doc, start, end, start_offset, end_offset, {}, false, false, {}}.run();
}

// Returns a new fragment that holds copies and leaves the tree's own nodes in place; the result is
// an empty `Value` when either boundary has no node.
Value range_clone_contents(const Value& range) {
  const auto start = range_point(range, "start");
  const auto end = range_point(range, "end");
  if (!start || !end) return Value();
  auto doc = start->doc.borrow_mut();
  // Copies first: creating nodes grows the arena under any reference into it.
  const auto* text = doc->node(start->node).kind.text();
  const std::optional<std::string> own_text = text ? std::optional<std::string>(text->text) : std::nullopt;
  const std::vector<NodeId> children = doc->node(start->node).children;
  const NodeId fragment = doc->create_fragment();
  std::uint64_t from = start->offset;
  std::uint64_t stop = children.size();
  if (start->node == end->node) {
    if (own_text) {
      // Reversed offsets make `chars` return an empty view, so the fragment then holds an empty
      // text node.
      const NodeId copy = doc->create_text(chars(*own_text, start->offset, end->offset));
      (void)doc->append_child(fragment, copy);
      return Value::dom(start->doc, fragment);
    }
    // An end offset past the last child is cut to the child count. If the start is at or above
    // `stop`, the loop below copies nothing and the fragment stays empty.
    stop = std::min<std::uint64_t>(end->offset, children.size());
  }
  // Different containers: the start container's children from the start offset.
  for (std::uint64_t i = from; i < stop; ++i) (void)doc->append_child(fragment, clone_deep(*doc, children[i]));
  return Value::dom(start->doc, fragment);
}

void range_delete_contents(const Value& range) {
  const auto start = range_point(range, "start");
  const auto end = range_point(range, "end");
  // Node ids belong to one document, so equal ids are not enough; the document ids must agree as
  // well.
  if (!start || !end || start->node != end->node || start->doc.borrow()->doc_id() != end->doc.borrow()->doc_id())
    return;
  {
    auto doc = start->doc.borrow_mut();
    const auto& data = doc->node(start->node);
    if (const auto* t = data.kind.text()) {
      // Edits a copy, since `t` points into the node that `set_text` is about to change.
      std::string text = t->text;
      if (end->offset > start->offset) {
        const std::size_t a = byte_at(text, start->offset);
        // Both byte positions are measured from the beginning of the text. As the end offset is
        // the larger one here, `b` is never below `a` and the length cannot wrap around.
        const std::size_t b = byte_at(text, end->offset);
        text.erase(a, b - a);
        doc->set_text(start->node, text);
      }
    } else {
      // The list is copied because `detach` changes the tree, and looping over the live child list
      // would shift the indexes and skip siblings.
      const std::vector<NodeId> children = data.children;
      const std::uint64_t stop = std::min<std::uint64_t>(end->offset, children.size());
      for (std::uint64_t i = start->offset; i < stop; ++i) doc->detach(children[i]);
    }
  }
  // Runs after the block has released the mutable borrow of the document, and also when the range
  // turned out to be empty.
  mark_page_changed();
  range_sync_collapsed(range);
}

NativeResult create_range(const Value& self, std::span<const Value>) {
  if (!is_node(self)) return Value::null();
  const DocHandle handle = self.doc().handle();
  const NodeId root = handle.borrow()->root();
  // Both boundaries start at the document root with offset 0, which is why `collapsed` can be
  // written as true without a call to `range_sync_collapsed`.
  const Value r = Value::dom(handle, root);
  return make_object(BorrowedPairs{
      {"startContainer", r},
      {"endContainer", r},
      {"commonAncestorContainer", r},
      {"startOffset", Value::number(0)},
      {"endOffset", Value::number(0)},
      {"collapsed", Value::boolean(true)},
      {"setStart", Value::native(&set_start)},
      {"setEnd", Value::native(&set_end)},
      {"setStartBefore", Value::native(&set_relative<true, false>)},
      {"setStartAfter", Value::native(&set_relative<true, true>)},
      {"setEndBefore", Value::native(&set_relative<false, false>)},
      {"setEndAfter", Value::native(&set_relative<false, true>)},
      {"selectNode", Value::native(&select_node)},
      {"selectNodeContents", Value::native(&select_node_contents)},
      {"collapse", Value::native(&collapse)},
      {"detach", Value::native(&noop_native)},
      {"deleteContents", Value::native(&delete_contents)},
      {"cloneRange", Value::native(&constant::this_value)},
      {"cloneContents", Value::native(&clone_contents)},
      {"extractContents", Value::native(&extract_contents)},
      {"toString", Value::native(&to_string)},
      {"getBoundingClientRect", Value::native(&bounding_rect)},
      {"getClientRects", Value::native(&constant::empty_array)},
      {"createContextualFragment", Value::native(&contextual_fragment)},
  });
}

Value make_range_on(const DocHandle& doc, NodeId node, double start, double end) {
  const Value root = Value::dom(doc, doc.borrow()->root());
  const Value maker = dom_get_member(doc, root.node_id(), "createRange");
  Value range;
  // The range comes from the document's own `createRange` member, so it has the same properties
  // and methods as one made by script. If that member is not a native or the call fails, `range`
  // stays empty, both boundary calls below write nothing and the empty value is returned.
  if (maker.kind() == ValueKind::Native) {
    if (auto made = maker.native_fn()(root, {})) range = std::move(*made);
  }
  const Value container = Value::dom(doc, node);
  range_set_boundary(range, "start", container, start);
  range_set_boundary(range, "end", container, end);
  return range;
}

}  // namespace core_js::vm
