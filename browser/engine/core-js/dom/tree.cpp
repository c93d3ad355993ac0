// Node creation and tree editing for script: the creation natives, the two
// document factories, insertBefore, replaceChild, the fragment-aware insertion
// methods (append, prepend, before, after, replaceWith, replaceChildren) and
// adoptNode/importNode. Every change is reported through record_child_list
// with no borrow of the document held.
//
// Two rules keep the page sound whatever a script passes:
// - a node of another document is copied into this one before it is placed
//   (never an id of one arena used in another);
// - an insertion that would make a cycle, or place a document node or a
//   shadow root, throws "HierarchyRequestError" before any node moves.
#include <algorithm>
#include <unordered_set>

#include "core_html/parser.h"
#include "core_js/dom/core.h"
#include "core_js/builtins/member_access.h"

namespace core_js::vm {

namespace {

using core_dom::NodeId;
using value_access::ValueKind;
using Opt = std::optional<Value>;

// Compares the handles by identity, so two documents with equal content still differ. A node id
// has meaning only within its own document, so this test comes before an argument's id is used
// here. The value must already be known to be a node.
bool same_document(const Value& v, const DocHandle& handle) { return v.doc().handle().ptr_eq(handle); }

// A missing argument gives an empty string, whereas an argument that is present goes through
// display_string whatever its type. createTextNode() therefore makes an empty text node.
std::string text_arg(std::span<const Value> args, std::size_t i) {
  return i < args.size() ? args[i].display_string() : std::string();
}

// These three tests are independent of the locale and take unsigned char. Bytes from 0x80 up,
// which make up multi-byte UTF-8 characters, match none of them, so the name checks below treat
// those bytes separately.
bool ascii_alpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool ascii_white(unsigned char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

Value invalid_name() { return dom_exc("InvalidCharacterError", "the name contains a character that is not allowed"); }

// The nodes a node argument places: a fragment's children, else the node.
std::vector<NodeId> placed_nodes(const core_dom::Document& doc, NodeId node) {
  // A shadow root can also be of the fragment kind, so the host test keeps it whole as a single
  // node, which hierarchy_error refuses. The child list is returned by value, because placing the
  // children changes the fragment's own list during the loop.
  if (doc.node(node).kind.is_fragment() && !doc.shadow_host(node)) return doc.children_of(node);
  return {node};
}

std::vector<Value> values_of(const DocHandle& handle, const std::vector<NodeId>& ids) {
  std::vector<Value> out;
  out.reserve(ids.size());
  for (NodeId id : ids) out.push_back(Value::dom(handle, id));
  return out;
}

// The sibling after `node` in its parent, skipping the nodes of `moving`.
std::optional<NodeId> next_sibling_outside(const core_dom::Document& doc, NodeId node,
                                           const std::unordered_set<std::size_t>& moving) {
  // An empty result stands for no parent, for a node not found among its parent's children, and
  // for no staying sibling after it. Callers pass the result to place_all, where an empty
  // reference means append.
  auto parent = doc.node(node).parent;
  if (!parent) return std::nullopt;
  const auto& siblings = doc.node(*parent).children;
  auto it = std::find(siblings.begin(), siblings.end(), node);
  if (it == siblings.end()) return std::nullopt;
  // With children [a, b, c, d], node a and moving {b, c}, the walk skips b and c and returns d. A
  // reference that is itself about to move would not mark a fixed place.
  for (++it; it != siblings.end(); ++it)
    if (!moving.contains(it->index)) return *it;
  return std::nullopt;
}

// Places every node before `reference` (appends without one).
void place_all(core_dom::Document& doc, NodeId parent, const std::vector<NodeId>& nodes,
               std::optional<NodeId> reference) {
  // The reference stays the same for the whole loop, which keeps the order: placing [x, y] before
  // r gives x r, then x y r. The reference must therefore not be one of the nodes.
  for (NodeId n : nodes) {
    if (reference) (void)doc.insert_before(parent, n, *reference);
    else (void)doc.append_child(parent, n);
  }
}

// ---- creation ----

NativeResult create_element_ns(const Value& self, std::span<const Value> args) {
  // A receiver that is not a node yields null rather than an exception, as in the other creation
  // natives. A missing name becomes an empty string, which valid_element_name rejects, so that
  // call throws InvalidCharacterError.
  if (!is_dom(self)) return Value::null();
  const std::string ns = args.empty() || args[0].is_nullish() ? std::string() : args[0].display_string();
  const std::string name = text_arg(args, 1);
  if (!valid_element_name(name)) return std::unexpected(invalid_name());
  // HTML is the starting value, and only an exact match with one of the two URIs below changes it.
  // A null or undefined namespace was turned into an empty string above and so stays HTML.
  std::uint8_t ns_byte = core_dom::NS_HTML;
  if (ns == "http://www.w3.org/2000/svg") ns_byte = core_dom::NS_SVG;
  else if (ns == "http://www.w3.org/1998/Math/MathML") ns_byte = core_dom::NS_MATHML;
  const DocHandle& handle = self.doc().handle();
  NodeId id;
  {
    // The borrow covers only the creation and ends with the block, before the result is wrapped.
    // The new node has no parent until one of the insertion methods places it.
    auto doc = handle.borrow_mut();
    id = doc->create_element_ns(name, ns_byte);
  }
  return Value::dom(handle, id);
}

// One body serves both createTextNode and createComment. The flag is fixed for each row of
// TREE_METHODS, so each instance is a plain native function.
template <bool COMMENT>
NativeResult create_character_data(const Value& self, std::span<const Value> args) {
  if (!is_dom(self)) return Value::null();
  const std::string data = text_arg(args, 0);
  const DocHandle& handle = self.doc().handle();
  NodeId id;
  {
    auto doc = handle.borrow_mut();
    id = COMMENT ? doc->create_comment(data) : doc->create_text(data);
  }
  return Value::dom(handle, id);
}

// The fragment starts empty. When it is later passed to an insertion method, placed_nodes hands
// over its children and the fragment itself is not placed.
NativeResult create_document_fragment(const Value& self, std::span<const Value>) {
  if (!is_dom(self)) return Value::null();
  const DocHandle& handle = self.doc().handle();
  NodeId id;
  {
    auto doc = handle.borrow_mut();
    id = doc->create_fragment();
  }
  return Value::dom(handle, id);
}

// Keeps a title from closing its element in the markup built by create_html_document: "</title>"
// becomes "&lt;/title&gt;", which the parser reads as text.
std::string escape_angles(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
  return out;
}

// The parsed document gets a handle of its own, and the root id is paired with that handle, not
// with the caller's. Nodes of the result are thus foreign to the calling page and are copied when
// inserted there.
Value new_document(std::string_view markup) {
  DocHandle handle = DocHandle::make(core_html::parse(markup));
  const NodeId root = handle.borrow()->root();
  return Value::dom(handle, root);
}

NativeResult create_html_document(const Value&, std::span<const Value> args) {
  // With no argument the title is the word "undefined", the same text a script would get by
  // passing undefined.
  const std::string title = args.empty() ? std::string("undefined") : args[0].display_string();
  return new_document("<!DOCTYPE html><html><head><title>" + escape_angles(title) +
                      "</title></head><body></body></html>");
}

NativeResult create_document(const Value&, std::span<const Value>) { return new_document("<html></html>"); }

// ---- insertion ----

NativeResult insert_before(const Value& self, std::span<const Value> args) {
  if (!is_dom(self) || args.empty() || !is_dom(args[0])) return Value();
  const DocHandle& handle = self.doc().handle();
  const NodeId parent = self.node_id();
  // Adoption comes before the mutable borrow below, because adopt_argument borrows this document
  // itself when it has to copy a foreign node.
  const NodeId child = adopt_argument(handle, args[0]);
  std::vector<NodeId> added;
  {
    auto doc = handle.borrow_mut();
    // The check runs on the argument itself, before a fragment is opened into its children. An
    // error returns here with the tree unchanged.
    if (auto error = hierarchy_error(*doc, parent, child)) return std::unexpected(std::move(*error));
    // The reference stays empty when the second argument is missing, is not a node or belongs to
    // another document, and the new nodes are then appended.
    std::optional<NodeId> reference;
    if (args.size() > 1 && is_dom(args[1]) && same_document(args[1], handle)) {
      reference = args[1].node_id();
      // Inserting a node before itself leaves it where it is.
      if (*reference == child) reference = next_sibling_outside(*doc, child, {child.index});
    }
    added = placed_nodes(*doc, child);
    place_all(*doc, parent, added, reference);
  }
  record_child_list(handle, parent, values_of(handle, added), {});
  // For a foreign argument the script gets back the copy that was placed, not the node it passed.
  // A fragment argument is returned as the fragment, whose former children are the nodes recorded
  // as added.
  return same_document(args[0], handle) ? args[0] : Value::dom(handle, child);
}

NativeResult replace_child(const Value& self, std::span<const Value> args) {
  if (!is_dom(self) || args.size() < 2 || !is_dom(args[0]) || !is_dom(args[1])) return Value();
  const DocHandle& handle = self.doc().handle();
  const NodeId parent = self.node_id();
  const NodeId child = adopt_argument(handle, args[0]);
  // An old child of another document is unrelated to this tree: nothing of this
  // document is removed and the new child is appended.
  const bool old_here = same_document(args[1], handle);
  const NodeId old = args[1].node_id();
  std::vector<NodeId> added;
  std::vector<Value> removed;
  {
    auto doc = handle.borrow_mut();
    if (auto error = hierarchy_error(*doc, parent, child)) return std::unexpected(std::move(*error));
    std::optional<NodeId> reference;
    // Replacing a node by itself needs a place that does not depend on that node, so its next
    // sibling serves; otherwise the old child marks the place.
    if (old_here) reference = child == old ? next_sibling_outside(*doc, old, {old.index}) : old;
    added = placed_nodes(*doc, child);
    place_all(*doc, parent, added, reference);
    // The old child goes last because it was the reference: [a, old, c] becomes [a, x, old, c] and
    // then [a, x, c]. When both arguments are the same node, nothing is detached and the removed
    // list stays empty.
    if (old_here && old != child) {
      doc->detach(old);
      removed.push_back(args[1]);
    }
  }
  record_child_list(handle, parent, values_of(handle, added), std::move(removed));
  return args[1];
}

// Unlike the insertion methods, this one never copies a foreign node: a node of another document
// cannot be a child here and gives NotFoundError.
NativeResult remove_child_old(const Value& self, std::span<const Value> args) {
  if (!is_dom(self) || args.empty() || !is_dom(args[0])) return Value();
  const DocHandle& handle = self.doc().handle();
  const NodeId parent = self.node_id();
  const NodeId child = args[0].node_id();
  {
    auto doc = handle.borrow_mut();
    const auto& children = doc->node(parent).children;
    // The document test stands first, since a foreign id could equal the id of some local child.
    // The children reference points into the parent's own list and is not used after the detach.
    if (!same_document(args[0], handle) || std::find(children.begin(), children.end(), child) == children.end())
      return std::unexpected(dom_exc("NotFoundError", "the node to be removed is not a child of this node"));
    doc->detach(child);
  }
  record_child_list(handle, parent, {}, {args[0]});
  return args[0];
}

// Binds a method name at compile time, so five script methods share insert_nodes while each has
// its own native function pointer.
template <const std::string_view& METHOD>
NativeResult insert_nodes_native(const Value& self, std::span<const Value> args) {
  return insert_nodes(self, args, METHOD);
}

NativeResult replace_children(const Value& self, std::span<const Value> args) {
  if (!is_dom(self)) return Value();
  const DocHandle& handle = self.doc().handle();
  const NodeId parent = self.node_id();
  // Every node argument in this document (foreign ones copied in), checked
  // before anything moves.
  std::vector<std::optional<NodeId>> ids;
  // The list stays parallel to args, with an empty entry for each argument that is not a node.
  // Copying happens in this pass because adopt_argument takes its own borrows.
  for (const Value& a : args) ids.push_back(is_dom(a) ? std::optional(adopt_argument(handle, a)) : std::nullopt);
  std::vector<Value> added;
  {
    auto doc = handle.borrow_mut();
    // The checks form a separate loop before remove_children, so that an error in the last
    // argument still leaves the old children in place.
    for (const auto& id : ids)
      if (id)
        if (auto error = hierarchy_error(*doc, parent, *id)) return std::unexpected(std::move(*error));
    doc->remove_children(parent);
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (!ids[i]) {
        added.push_back(args[i]);
        continue;
      }
      const std::vector<NodeId> nodes = placed_nodes(*doc, *ids[i]);
      place_all(*doc, parent, nodes, std::nullopt);
      if (nodes.size() == 1 && nodes[0] == *ids[i]) added.push_back(args[i]);
      else
        for (NodeId n : nodes) added.push_back(Value::dom(handle, n));
    }
  }
  record_child_list(handle, parent, std::move(added), {});
  return Value();
}

NativeResult adopt_or_import(const Value& self, std::span<const Value> args) {
  if (!is_dom(self) || args.empty() || !is_dom(args[0])) return Value::null();
  const bool deep = args.size() > 1 && args[1].truthy();
  const DocHandle& handle = self.doc().handle();
  NodeId copy;
  // Within one document a single mutable borrow serves both reading and writing. Across documents
  // the source is borrowed for reading and this one for writing, which cannot clash because the
  // handles differ.
  if (same_document(args[0], handle)) {
    auto doc = handle.borrow_mut();
    copy = deep ? clone_deep(*doc, args[0].node_id()) : clone_shallow(*doc, args[0].node_id());
  } else {
    auto source = args[0].doc().handle().borrow();
    auto doc = handle.borrow_mut();
    copy = deep ? dom_import(*doc, *source, args[0].node_id()) : dom_import_one(*doc, *source, args[0].node_id());
  }
  return Value::dom(handle, copy);
}

// These are named objects because a string literal cannot be a template argument, while a
// reference to an object of static storage can. insert_nodes compares the text, so the spelling
// must match its tests.
constexpr std::string_view M_APPEND = "append", M_PREPEND = "prepend", M_BEFORE = "before", M_AFTER = "after",
                           M_REPLACE_WITH = "replaceWith";

// Turns a native function into a member reader: reading the property yields the function as a
// value. The node being read is ignored, so each native checks its own receiver.
template <NativeFn F>
Opt method(const DomRead&) {
  return Value::native(F);
}

// An empty result on nodes other than documents means that this row supplies no value for them.
Opt implementation(const DomRead& r) {
  if (!r.is_document) return std::nullopt;
  return make_object(BorrowedPairs{{"createHTMLDocument", Value::native(&create_html_document)},
                                   {"createDocument", Value::native(&create_document)},
                                   {"hasFeature", Value::native(&constant::true_)}});
}

// Each row pairs a property name with the reader called for it. The insertion rows differ only in
// the name constant they bind.
constexpr DomMemberRow TREE_METHODS[] = {
    {"createElementNS", method<&create_element_ns>},
    {"createTextNode", method<&create_character_data<false>>},
    {"createComment", method<&create_character_data<true>>},
    {"createDocumentFragment", method<&create_document_fragment>},
    {"insertBefore", method<&insert_before>},
    {"replaceChild", method<&replace_child>},
    {"append", method<&insert_nodes_native<M_APPEND>>},
    {"prepend", method<&insert_nodes_native<M_PREPEND>>},
    {"before", method<&insert_nodes_native<M_BEFORE>>},
    {"after", method<&insert_nodes_native<M_AFTER>>},
    {"replaceWith", method<&insert_nodes_native<M_REPLACE_WITH>>},
    {"replaceChildren", method<&replace_children>},
    {"adoptNode", method<&adopt_or_import>},
    {"importNode", method<&adopt_or_import>},
    {"__removeChildOld", method<&remove_child_old>},
    {"implementation", implementation},
};

}  // namespace

std::span<const DomMemberRow> tree_method_rows() { return TREE_METHODS; }

// A name is judged by its first byte. After an ASCII letter nearly everything is allowed, so "a$b"
// passes; after ':', '_' or a byte from 0x80 up only a narrow set is, so "_a$b" fails. "1a" fails
// because a digit cannot start a name.
bool valid_element_name(std::string_view name) {
  if (name.empty()) return false;
  const auto first = static_cast<unsigned char>(name[0]);
  if (ascii_alpha(first)) {
    for (unsigned char c : name)
      if (ascii_white(c) || c == 0 || c == '/' || c == '>') return false;
    return true;
  }
  if (first != ':' && first != '_' && first < 0x80) return false;
  // The first byte was accepted above, so the loop starts at the second. The name is not empty
  // here, which keeps substr(1) in range; a lone "_" passes with nothing left to check.
  for (unsigned char c : name.substr(1))
    if (!(ascii_alpha(c) || ascii_digit(c) || c == '-' || c == '.' || c == ':' || c == '_' || c >= 0x80)) return false;
  return true;
}

// Has no special rule for the first byte, so "1a" and "@x" pass. Besides the bytes refused in
// element names, '=' is refused, since it separates name and value in markup.
bool valid_attribute_name(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name)
    if (ascii_white(c) || c == 0 || c == '/' || c == '=' || c == '>') return false;
  return true;
}

std::optional<Value> hierarchy_error(const core_dom::Document& doc, NodeId parent, NodeId child) {
  const char* why = nullptr;
  // Membership is tested first because the later branches look the ids up in this document.
  if (!doc.contains(child) || !doc.contains(parent)) why = "the node is not part of this document";
  else if (doc.node(child).kind.is_document()) why = "a document cannot be inserted";
  else if (doc.shadow_host(child)) why = "a shadow root cannot be inserted";
  else {
    // The walk starts at the parent itself, so inserting a node into itself is caught on the first
    // step. For a fragment the fragment's own id is compared, which also catches a parent that
    // lies inside it.
    std::optional<NodeId> at = parent;
    while (at && !why) {
      if (*at == child) why = "the new child is an ancestor of the parent";
      at = doc.node(*at).parent;
    }
  }
  if (why == nullptr) return std::nullopt;
  return dom_exc("HierarchyRequestError", why);
}

// A local node comes back as it is, still attached wherever it was. A foreign node is copied and
// its original stays untouched, as the source is only borrowed for reading. Callers must hold no
// borrow of either document.
NodeId adopt_argument(const DocHandle& handle, const Value& node) {
  if (same_document(node, handle)) return node.node_id();
  const DocHandle& source_handle = node.doc().handle();
  auto source = source_handle.borrow();
  auto doc = handle.borrow_mut();
  return dom_import(*doc, *source, node.node_id());
}

NativeResult insert_nodes(const Value& self, std::span<const Value> args, std::string_view method) {
  if (!is_dom(self)) return Value();
  const DocHandle& handle = self.doc().handle();
  const NodeId node = self.node_id();
  // For these three methods the nodes go beside the receiver, so the target is its parent. A
  // receiver without a parent ends the call before any argument is converted or copied.
  const bool on_parent = method == "before" || method == "after" || method == "replaceWith";
  std::optional<NodeId> target = node;
  if (on_parent) {
    target = handle.borrow()->node(node).parent;
    if (!target) return Value();
  }
  // Arguments to node ids, in order: text for non-nodes, copies of foreign nodes.
  std::vector<NodeId> ids;
  for (const Value& a : args) {
    if (is_dom(a)) {
      ids.push_back(adopt_argument(handle, a));
      continue;
    }
    const std::string text = a.display_string();
    // This borrow lasts for one round of the loop only, because the next argument may need
    // adopt_argument, which borrows the document again.
    auto doc = handle.borrow_mut();
    ids.push_back(doc->create_text(text));
  }
  std::vector<NodeId> placed;
  bool self_moved = false;
  {
    auto doc = handle.borrow_mut();
    // All arguments are checked before the first detach, so an error moves nothing. Text nodes and
    // copies made above then simply stay without a parent.
    for (NodeId id : ids)
      if (auto error = hierarchy_error(*doc, *target, id)) return std::unexpected(std::move(*error));
    for (NodeId id : ids)
      for (NodeId n : placed_nodes(*doc, id)) placed.push_back(n);
    std::unordered_set<std::size_t> moving;
    for (NodeId n : placed) moving.insert(n.index);
    // True when the receiver is among its own arguments, as in node.replaceWith(x, node). It must
    // then stay in the tree, so the final detach and the removed record are both skipped.
    self_moved = moving.contains(node.index);
    // The place is found before anything moves (DOM 4.2.6 "viable" siblings),
    // so several nodes keep their argument order.
    std::optional<NodeId> reference;
    if (method == "prepend") {
      // The first child that stays becomes the reference. With children [a, b, c], prepend(c, a)
      // picks b and gives [c, a, b].
      for (NodeId c : doc->node(node).children)
        if (!moving.contains(c.index)) {
          reference = c;
          break;
        }
    } else if (method == "before") {
      // After the first preceding sibling that stays, else first.
      const auto& siblings = doc->node(*target).children;
      auto it = std::find(siblings.begin(), siblings.end(), node);
      std::optional<NodeId> previous;
      // With [a, b, node, c] and node.before(b), the walk passes over b, which moves, and stops at
      // a. The next staying sibling after a is node, so the result is again [a, b, node, c].
      while (it != siblings.begin()) {
        --it;
        if (!moving.contains(it->index)) {
          previous = *it;
          break;
        }
      }
      if (previous) {
        reference = next_sibling_outside(*doc, *previous, moving);
      } else {
        for (NodeId c : siblings)
          if (!moving.contains(c.index)) {
            reference = c;
            break;
          }
      }
    } else if (method == "after" || method == "replaceWith") {
      // For replaceWith the nodes go in after the receiver, which is detached last: [a, node, c]
      // becomes [a, node, x, c] and then [a, x, c].
      reference = next_sibling_outside(*doc, node, moving);
    }
    if (method == "append") reference.reset();
    // All nodes leave their old places before the first one is placed, so the target's list then
    // holds only staying children and the reference found above remains valid.
    for (NodeId n : placed) doc->detach(n);
    place_all(*doc, *target, placed, reference);
    if (method == "replaceWith" && !self_moved) doc->detach(node);
  }
  std::vector<Value> removed;
  if (method == "replaceWith" && !self_moved) removed.push_back(self);
  record_child_list(handle, *target, values_of(handle, placed), std::move(removed));
  return Value();
}

}  // namespace core_js::vm
