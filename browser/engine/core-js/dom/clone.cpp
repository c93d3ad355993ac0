// Node copies, text normalisation and splitting, and node comparisons. Every
// subtree walk keeps its own stack.
#include <algorithm>
#include <cmath>

#include "core_js/dom/core.h"

namespace core_js::vm {

namespace {

using core_dom::NodeId;
using value_access::ValueKind;


// A new detached node in `target` copying the node `id` of `source` without its
// children. Importing turns a document into a fragment; cloning turns a
// document or a doctype into an empty text node.
NodeId copy_one(core_dom::Document& target, const core_dom::Document& source, NodeId id, bool importing) {
  // Copy the kind first: creating a node may move the source's storage when
  // both are the same document.
  const core_dom::NodeKind kind = source.node(id).kind;
  // `el` and the pointers in the branches below point into the local `kind`, so they stay valid
  // while the create calls change `target`.
  if (const auto* el = kind.element()) {
    const NodeId copy = target.create_element_ns(el->tag, el->ns);
    // Goes by attr_order so that the copy receives its attributes in the source's order. A name
    // that is listed there but has no entry in attrs is skipped, as the lookup would otherwise
    // dereference end().
    for (const std::string& name : el->attr_order)
      if (auto it = el->attrs.find(name); it != el->attrs.end()) target.set_attribute_exact(copy, name, it->second);
    return copy;
  }
  if (const auto* t = kind.text()) return target.create_text(t->text);
  if (const auto* c = kind.comment()) return target.create_comment(c->text);
  if (const auto* d = kind.doctype()) {
    if (!importing) return target.create_text("");
    // An absent id stays nullopt, which keeps it distinct from an id that is present but empty.
    std::optional<std::string_view> public_id, system_id;
    if (d->public_id) public_id = *d->public_id;
    if (d->system_id) system_id = *d->system_id;
    return target.create_doctype_full(d->name, public_id, system_id);
  }
  // What is left here is a document or a fragment. A fragment is copied as a fragment in both
  // modes.
  if (kind.is_document() && !importing) return target.create_text("");
  return target.create_fragment();
}

// Copies the subtree at `id`: level by level with an explicit stack, children
// appended in order.
NodeId copy_tree(core_dom::Document& target, const core_dom::Document& source, NodeId id, bool importing) {
  const NodeId top = copy_one(target, source, id, importing);
  // A clone of a document or doctype is an empty text node without children.
  if (!importing && (source.node(id).kind.is_document() || source.node(id).kind.is_doctype())) return top;
  // Pairs a source node with its copy. A pair on the stack means that the copy exists but its
  // children have not been made yet.
  std::vector<std::pair<NodeId, NodeId>> stack{{id, top}};
  while (!stack.empty()) {
    const auto [from, to] = stack.back();
    stack.pop_back();
    // The loop creates nodes while it runs. When source and target are the same document, it
    // depends on children_of giving a list that survives a change of the node storage.
    for (NodeId child : source.children_of(from)) {
      const NodeId copy = copy_one(target, source, child, importing);
      (void)target.append_child(to, copy);
      // The last child is popped first, so subtrees are filled from right to left. Sibling order
      // is not affected, because a parent's children are all appended in this loop before one of
      // them is expanded.
      stack.emplace_back(child, copy);
    }
  }
  return top;
}

// True when `node` lies in the subtree of `ancestor` (itself included),
// following parent links but never from a shadow root to its host.
bool in_subtree(const core_dom::Document& doc, NodeId ancestor, NodeId node) {
  if (!doc.contains(node)) return false;
  std::optional<NodeId> at = node;
  // The ancestor test comes before the shadow root test, so a shadow root passed as `ancestor`
  // still matches the nodes below it. For a node outside it, the climb ends at the first shadow
  // root or at a node without a parent.
  while (at) {
    if (*at == ancestor) return true;
    if (doc.shadow_host(*at)) return false;
    at = doc.node(*at).parent;
  }
  return false;
}

// Both values must be DOM values; callers check is_dom first. Node ids can be compared only after
// this returns true, since two documents may use the same id for different nodes.
bool same_document(const Value& a, const Value& b) { return a.doc().handle().ptr_eq(b.doc().handle()); }

// Turns a script number into a count without an out-of-range cast, which is undefined behaviour in
// C++. The limit is 2^64, the first double too large for the type. NaN and -3 give 0, 2.9 gives 2,
// and 1e30 or infinity gives UINT64_MAX.
std::uint64_t saturating_count(double d) {
  if (std::isnan(d) || d <= 0) return 0;
  if (d >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(d);
}

// ---- natives ----

NativeResult clone_node(const Value& self, std::span<const Value> args) {
  if (!is_dom(self)) return Value::null();
  const bool deep = !args.empty() && args[0].truthy();
  const DocHandle& handle = self.doc().handle();
  NodeId copy;
  {
    // The mutable borrow ends with this block, before the copy is wrapped in a Value.
    auto doc = handle.borrow_mut();
    copy = deep ? clone_deep(*doc, self.node_id()) : clone_shallow(*doc, self.node_id());
  }
  return Value::dom(handle, copy);
}

NativeResult normalize(const Value& self, std::span<const Value>) {
  if (is_dom(self)) dom_normalize(self.doc().handle(), self.node_id());
  return Value();
}

// The node keeps the first n characters and a new text node takes the rest, placed right after it.
// An offset past the end leaves the node whole and returns an empty text node. A receiver that is
// not a text node is left alone.
NativeResult split_text(const Value& self, std::span<const Value> args) {
  if (!is_dom(self)) return Value();
  const DocHandle& handle = self.doc().handle();
  const NodeId node = self.node_id();
  const std::uint64_t n = saturating_count(args.empty() ? 0 : args[0].to_number());
  auto doc = handle.borrow_mut();
  const auto* text = doc->node(node).kind.text();
  if (text == nullptr) return Value();
  // A copy, because set_text replaces the string that `text` points to while both halves still
  // have to be cut from it.
  const std::string whole = text->text;
  // The byte offset after n Unicode scalar values.
  std::size_t cut = 0;
  // One turn steps over a lead byte and then over its UTF-8 continuation bytes (10xxxxxx), so a
  // character is never cut in two. For "héllo" and n = 2, cut goes 0, 1, 3: the node keeps "hé"
  // and the new node gets "llo".
  for (std::uint64_t seen = 0; cut < whole.size() && seen < n; ++seen) {
    ++cut;
    while (cut < whole.size() && (static_cast<unsigned char>(whole[cut]) & 0xC0) == 0x80) ++cut;
  }
  doc->set_text(node, std::string_view(whole).substr(0, cut));
  const NodeId rest = doc->create_text(std::string_view(whole).substr(cut));
  // A node without a parent is split too, but then the new node stays detached.
  if (auto parent = doc->node(node).parent) {
    // This reference points into the document's storage, so it is taken after create_text, which
    // may move that storage.
    const auto& siblings = doc->node(*parent).children;
    auto it = std::find(siblings.begin(), siblings.end(), node);
    if (it != siblings.end() && it + 1 != siblings.end()) (void)doc->insert_before(*parent, rest, *(it + 1));
    else (void)doc->append_child(*parent, rest);
  }
  return Value::dom(handle, rest);
}

NativeResult is_equal_node(const Value& self, std::span<const Value> args) {
  if (!is_dom(self) || args.empty() || !is_dom(args[0])) return Value::boolean(false);
  if (same_document(self, args[0])) {
    // Both ids belong to this document, so one borrow serves both sides. The other path borrows
    // two documents.
    auto doc = self.doc().handle().borrow();
    return Value::boolean(dom_nodes_equal(*doc, self.node_id(), args[0].node_id()));
  }
  auto a = self.doc().handle().borrow();
  auto b = args[0].doc().handle().borrow();
  return Value::boolean(dom_nodes_equal(*a, self.node_id(), *b, args[0].node_id()));
}

// DEPARTURE: a node of another document is never the same node, whatever its
// id (the DOM Standard compares node identity).
NativeResult is_same_node(const Value& self, std::span<const Value> args) {
  if (!is_dom(self) || args.empty() || !is_dom(args[0])) return Value::boolean(false);
  return Value::boolean(same_document(self, args[0]) && self.node_id() == args[0].node_id());
}

NativeResult contains(const Value& self, std::span<const Value> args) {
  if (!is_dom(self) || args.empty() || !is_dom(args[0]) || !same_document(self, args[0])) return Value::boolean(false);
  // Answered from the ids alone, so a node contains itself without asking in_subtree, which
  // returns false for an id the document does not hold.
  if (self.node_id() == args[0].node_id()) return Value::boolean(true);
  auto doc = self.doc().handle().borrow();
  return Value::boolean(in_subtree(*doc, self.node_id(), args[0].node_id()));
}

NativeResult compare_document_position(const Value& self, std::span<const Value> args) {
  if (!is_dom(self) || args.empty() || !is_dom(args[0])) return Value::number(0);
  // A node of another document is unrelated: treated as a detached node.
  if (!same_document(self, args[0])) return Value::number(2);
  const NodeId a = self.node_id(), b = args[0].node_id();
  if (a == b) return Value::number(0);
  auto doc = self.doc().handle().borrow();
  // The result is a bit mask of the DOM Standard. 20 is 16 + 4: the argument is contained by this
  // node and therefore follows it. The reverse case below is 10, or 8 + 2: the argument contains
  // this node and precedes it.
  if (in_subtree(*doc, a, b)) return Value::number(20);
  if (in_subtree(*doc, b, a)) return Value::number(10);
  const std::vector<NodeId> order = tree_order(*doc, doc->root());
  // The order lists what can be reached from the root through child lists, so a detached node is
  // not found. Both end() tests must come before the final comparison: end() lies behind all
  // positions, so a missing `b` would otherwise count as following.
  auto pos_a = std::find(order.begin(), order.end(), a);
  auto pos_b = std::find(order.begin(), order.end(), b);
  if (pos_b == order.end()) return Value::number(2);
  if (pos_a == order.end()) return Value::number(4);
  return Value::number(pos_b > pos_a ? 4 : 2);
}

NativeResult get_root_node(const Value& self, std::span<const Value>) {
  if (!is_dom(self)) return Value::null();
  auto doc = self.doc().handle().borrow();
  NodeId at = self.node_id();
  while (true) {
    // Tested before the parent is read, so the climb stops at a shadow root and returns it. A node
    // without a parent is its own root.
    if (doc->shadow_host(at)) break;
    auto parent = doc->node(at).parent;
    if (!parent) break;
    at = *parent;
  }
  return Value::dom(self.doc().handle(), at);
}

// The getters ignore the DomRead they are given, so these names are offered whatever the node is.
// Unfit receivers are therefore handled in the natives themselves.
constexpr DomMemberRow CLONE_METHODS[] = {
    {"cloneNode", [](const DomRead&) -> std::optional<Value> { return Value::native(&clone_node); }},
    {"normalize", [](const DomRead&) -> std::optional<Value> { return Value::native(&normalize); }},
    {"splitText", [](const DomRead&) -> std::optional<Value> { return Value::native(&split_text); }},
    {"isEqualNode", [](const DomRead&) -> std::optional<Value> { return Value::native(&is_equal_node); }},
    {"isSameNode", [](const DomRead&) -> std::optional<Value> { return Value::native(&is_same_node); }},
    {"contains", [](const DomRead&) -> std::optional<Value> { return Value::native(&contains); }},
    {"compareDocumentPosition",
     [](const DomRead&) -> std::optional<Value> { return Value::native(&compare_document_position); }},
    {"getRootNode", [](const DomRead&) -> std::optional<Value> { return Value::native(&get_root_node); }},
};

}  // namespace

std::span<const DomMemberRow> clone_method_rows() { return CLONE_METHODS; }

// Source and target are the same document here, the case for which copy_one copies the kind before
// it creates a node. The copy is returned without a parent.
NodeId clone_shallow(core_dom::Document& doc, NodeId node) { return copy_one(doc, doc, node, false); }

NodeId clone_deep(core_dom::Document& doc, NodeId node) { return copy_tree(doc, doc, node, false); }

// An id that the source does not hold gives an empty fragment, so callers get a usable node of
// `target` in that case too.
NodeId dom_import(core_dom::Document& target, const core_dom::Document& source, NodeId node) {
  if (!source.contains(node)) return target.create_fragment();
  return copy_tree(target, source, node, true);
}

NodeId dom_import_one(core_dom::Document& target, const core_dom::Document& source, NodeId node) {
  if (!source.contains(node)) return target.create_fragment();
  return copy_one(target, source, node, true);
}

// Merges neighbouring text nodes into the first of them and removes empty ones, in the whole
// subtree. The children "a", "", "b", an element, "c" become "ab", the element, "c". A stack of
// parents still to visit replaces recursion.
void dom_normalize(const DocHandle& handle, NodeId node) {
  auto doc = handle.borrow_mut();
  std::vector<NodeId> pending{node};
  while (!pending.empty()) {
    const NodeId parent = pending.back();
    pending.pop_back();
    std::optional<NodeId> run;  // the first text node of the open run
    // Children are detached during this loop, so it depends on children_of giving a list that
    // detach does not change.
    for (NodeId child : doc->children_of(parent)) {
      const auto* text = doc->node(child).kind.text();
      if (text == nullptr) {
        // A node of another kind ends the run: text after it must not be joined to text before it.
        // It is queued so that its own children are handled later.
        run.reset();
        pending.push_back(child);
        continue;
      }
      // An empty node is dropped without closing the run, so the texts on its two sides still
      // merge.
      if (text->text.empty()) {
        doc->detach(child);
      } else if (run && doc->node(*run).kind.is_text()) {
        // Copied first, because append_text changes the document that `text` points into.
        const std::string data = text->text;
        doc->append_text(*run, data);
        doc->detach(child);
      } else {
        run = child;
      }
    }
  }
}

// Compares two subtrees pair by pair and stops at the first difference. Both ids must exist in
// their documents, as they are read without a check.
bool dom_nodes_equal(const core_dom::Document& doc_a, NodeId a, const core_dom::Document& doc_b, NodeId b) {
  std::vector<std::pair<NodeId, NodeId>> stack{{a, b}};
  while (!stack.empty()) {
    const auto [x, y] = stack.back();
    stack.pop_back();
    const core_dom::NodeData& nx = doc_a.node(x);
    const core_dom::NodeData& ny = doc_b.node(y);
    // Once the types are known to be equal, the branches below can read the other side's element,
    // text or comment without a null test.
    if (nx.kind.type() != ny.kind.type() || nx.kind.is_doctype()) return false;
    if (const auto* ex = nx.kind.element()) {
      const auto* ey = ny.kind.element();
      // With equal attribute counts, looking up one side's names in the other is enough to prove
      // the sets equal. The order of the attributes plays no part.
      if (ex->tag != ey->tag || ex->attrs.size() != ey->attrs.size()) return false;
      for (const auto& [name, value] : ex->attrs) {
        auto it = ey->attrs.find(name);
        if (it == ey->attrs.end() || it->second != value) return false;
      }
    } else if (const auto* tx = nx.kind.text()) {
      if (tx->text != ny.kind.text()->text) return false;
    } else if (const auto* cx = nx.kind.comment()) {
      if (cx->text != ny.kind.comment()->text) return false;
    }
    // Must come before the loop, which uses the same index on both child lists.
    if (nx.children.size() != ny.children.size()) return false;
    for (std::size_t i = 0; i < nx.children.size(); ++i) stack.emplace_back(nx.children[i], ny.children[i]);
  }
  return true;
}

bool dom_nodes_equal(const core_dom::Document& doc, NodeId a, NodeId b) { return dom_nodes_equal(doc, a, doc, b); }

// Lists the root and its descendants in document order, a parent before its children. It follows
// child lists only.
std::vector<NodeId> tree_order(const core_dom::Document& doc, NodeId root) {
  std::vector<NodeId> out;
  std::vector<NodeId> stack{root};
  while (!stack.empty()) {
    const NodeId at = stack.back();
    stack.pop_back();
    out.push_back(at);
    const auto& children = doc.node(at).children;
    // Pushed in reverse so that the first child is popped first. For a root with children A and B,
    // where A holds A1, the result is root, A, A1, B.
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  }
  return out;
}

namespace flatten_filtered {

// Appends the nodes whose kind is selected by `show` to `out`, in document order. The root is
// tested like the others, and what `out` already holds is kept.
void walk(const core_dom::Document& doc, NodeId root, std::uint32_t show, const DocHandle& handle,
          std::vector<Value>& out) {
  // Indexed by the numeric value of the node's type, so the entries must keep the order of that
  // enum and cover all its values. With show = 5 (bits 0 and 2 set), the kinds whose entries are 0
  // and 2 pass.
  static constexpr int BITS[] = {8, 9, 0, 2, 7, 10};  // by NodeType
  for (NodeId node : tree_order(doc, root)) {
    const int bit = BITS[static_cast<std::size_t>(doc.node(node).kind.type())];
    if (show & (1u << bit)) out.push_back(Value::dom(handle, node));
  }
}

}  // namespace flatten_filtered

}  // namespace core_js::vm
