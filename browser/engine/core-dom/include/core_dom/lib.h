#pragma once
// The document tree: an arena of nodes addressed by NodeId.
//
// Nodes are appended to the arena and never removed from it; taking a node out of
// the tree only unlinks it from its parent. Ids are handed out in creation order
// (0, 1, 2, ...) and stay valid for the life of the document; slot 0 is the
// document node. Reading an id outside the arena yields a built-in parentless,
// childless Fragment node, so readers never fault on stale or foreign ids.
//
// The tree is kept acyclic: append_child/insert_before refuse to make a node a
// child of itself or of one of its descendants (following parent links, which
// lead from a shadow root to its host). Every operation is safe with any id.
//
// Identity and change tracking for caches: every document has a process-wide
// unique doc_id() (never reused, also not after a copy or move), and a
// generation() counter that advances on every change of the tree, attributes,
// text, shadow roots, focus or quirks flag.
//
// The document is single-threaded data; callers that share it wrap it in
// core_base::Shared<Document>.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "core_base/fx_hash.h"

namespace core_dom {

// Element namespaces.
inline constexpr std::uint8_t NS_HTML = 0;
inline constexpr std::uint8_t NS_SVG = 1;
inline constexpr std::uint8_t NS_MATHML = 2;

// Index of a node in its document's arena. Per-node tables elsewhere key on `index`.
struct NodeId {
  std::size_t index = 0;

  constexpr NodeId() = default;
  constexpr explicit NodeId(std::size_t i) : index(i) {}

  friend constexpr bool operator==(NodeId, NodeId) = default;
  friend constexpr auto operator<=>(NodeId, NodeId) = default;
};

struct NodeIdHash {
  std::size_t operator()(NodeId id) const noexcept { return std::hash<std::size_t>{}(id.index); }
};

// Attribute name -> value. Iteration order carries no meaning; attr_order has the order.
using AttrMap = core_base::FxStringMap<std::string>;

// The six node kinds, in declaration order (type() numbers them 0..5).
enum class NodeType : std::uint8_t { Document, Doctype, Element, Text, Comment, Fragment };

struct NodeKind {
  struct Document {};
  struct Doctype {
    std::string name;
    std::optional<std::string> public_id;
    std::optional<std::string> system_id;
  };
  struct Element {
    std::string tag;
    // Each attribute name once, in the order the names were first set.
    std::vector<std::string> attr_order;
    AttrMap attrs;
    std::uint8_t ns = NS_HTML;
  };
  struct Text {
    std::string text;
  };
  struct Comment {
    std::string text;
  };
  // Document fragments, shadow roots and template contents.
  struct Fragment {};

  using Value = std::variant<Document, Doctype, Element, Text, Comment, Fragment>;
  Value value;

  NodeType type() const { return static_cast<NodeType>(value.index()); }
  bool is_document() const { return std::holds_alternative<Document>(value); }
  bool is_doctype() const { return std::holds_alternative<Doctype>(value); }
  bool is_element() const { return std::holds_alternative<Element>(value); }
  bool is_text() const { return std::holds_alternative<Text>(value); }
  bool is_comment() const { return std::holds_alternative<Comment>(value); }
  bool is_fragment() const { return std::holds_alternative<Fragment>(value); }

  // The payload of that kind, or nullptr for any other kind.
  const Doctype* doctype() const { return std::get_if<Doctype>(&value); }
  const Element* element() const { return std::get_if<Element>(&value); }
  Element* element() { return std::get_if<Element>(&value); }
  const Text* text() const { return std::get_if<Text>(&value); }
  const Comment* comment() const { return std::get_if<Comment>(&value); }
};

// One arena slot.
struct NodeData {
  // Absent for the document node, unattached and detached nodes. A shadow root's
  // parent is its host, though the root is not among the host's children.
  std::optional<NodeId> parent;
  std::vector<NodeId> children;  // document order
  NodeKind kind;
};

// Why append_child / insert_before refused to change the tree.
enum class TreeError : std::uint8_t {
  UnknownNode,        // parent or child is not in this document's arena
  ChildIsAncestor,    // the child is the parent itself or one of its ancestors
  ChildIsDocument,    // the document node cannot be a child
  ChildIsShadowRoot,  // a shadow root stays attached to its host
};

class Document {
 public:
  // A document holding only the document node (id 0); root 0, no focus, no
  // shadow roots, quirks false.
  Document();
  // A copy is a different document: it gets its own doc_id.
  Document(const Document& other);
  Document& operator=(const Document& other);
  // Moving carries doc_id and generation along; the moved-from document is left
  // with an empty arena and a fresh doc_id.
  Document(Document&& other) noexcept;
  Document& operator=(Document&& other) noexcept;
  ~Document();

  // ---- identity and change tracking ----
  std::uint64_t doc_id() const { return doc_id_; }
  std::uint64_t generation() const { return generation_; }

  // ---- fields ----
  NodeId root() const { return NodeId{0}; }
  std::size_t size() const { return nodes_.size(); }
  const std::vector<NodeData>& nodes() const { return nodes_; }
  // Makes room for `count` nodes in all (a parser that knows roughly how many
  // it will create saves the arena's regrowth); changes nothing observable.
  void reserve(std::size_t count) { nodes_.reserve(count); }
  // The slot of an id in the arena, or the built-in empty Fragment for any other id.
  const NodeData& node(NodeId id) const { return id.index < nodes_.size() ? nodes_[id.index] : empty_; }
  const NodeData& empty_node() const { return empty_; }
  bool contains(NodeId id) const { return id.index < nodes_.size(); }
  // The element payload of a node, or nullptr when it is no element / unknown.
  const NodeKind::Element* element(NodeId id) const { return node(id).kind.element(); }
  std::optional<NodeId> focus() const { return focus_; }
  const std::unordered_map<NodeId, NodeId, NodeIdHash>& shadows() const { return shadows_; }
  bool quirks() const { return quirks_; }
  void set_quirks(bool quirks);

  // ---- creation: each appends one unattached node and returns its id ----
  // Tag ASCII-lowercased (A-Z only), namespace HTML.
  NodeId create_element(std::string_view tag);
  // Tag kept exactly as given.
  NodeId create_element_ns(std::string_view tag, std::uint8_t ns);
  NodeId create_text(std::string_view text);
  // create_text taking the string's storage instead of copying it.
  NodeId adopt_text(std::string text);
  NodeId create_comment(std::string_view text);
  NodeId create_fragment();
  NodeId create_doctype_full(std::string_view name, std::optional<std::string_view> public_id,
                             std::optional<std::string_view> system_id);

  // ---- tree edits ----
  // Unlinks the node from its parent (first occurrence in the parent's children).
  // Parentless nodes, unknown ids and registered shadow roots are left as they are.
  // The node keeps its own subtree. May print the "[remove] " trace line.
  void detach(NodeId node);
  // Detaches every child of the node at once (cost linear in their number);
  // each keeps its own subtree. May print the "[remove] " trace line per child.
  void remove_children(NodeId parent);
  // Detaches the child, then appends it to the parent's children. Refused (tree
  // unchanged) for unknown ids, the document node, a shadow root, or a child that
  // is the parent or an ancestor of it.
  std::expected<void, TreeError> append_child(NodeId parent, NodeId child);
  // As append_child, but inserts just before the first occurrence of `reference`
  // among the parent's children; appends when the reference is not (or after the
  // detach no longer) a child of the parent.
  std::expected<void, TreeError> insert_before(NodeId parent, NodeId child, NodeId reference);

  // ---- character data (Text and Comment nodes; no effect on other nodes) ----
  void append_text(NodeId node, std::string_view text);
  void set_text(NodeId node, std::string_view text);

  // ---- queries ----
  // A copy of the node's children (empty for unknown ids).
  std::vector<NodeId> children_of(NodeId node) const;
  // Attribute value, name ASCII-lowercased first; absent for unknown ids,
  // non-elements and missing attributes. Valid until the next change of the node.
  std::optional<std::string_view> get_attribute(NodeId node, std::string_view name) const;
  // As get_attribute with the name used exactly as given.
  std::optional<std::string_view> get_attribute_exact(NodeId node, std::string_view name) const;
  // The element's attribute names in first-set order; empty for non-elements.
  std::vector<std::string> attribute_names(NodeId node) const;
  std::optional<NodeId> shadow_root(NodeId host) const;
  // The parent when it has this node registered as its shadow root.
  std::optional<NodeId> shadow_host(NodeId node) const;
  // Every (host, root) pair, by host id ascending.
  std::vector<std::pair<NodeId, NodeId>> shadow_roots() const;
  // The first node from this node up the parent chain that is its parent's
  // registered shadow root (the node itself when it is one).
  std::optional<NodeId> containing_shadow_root(NodeId node) const;

  // ---- attribute changes (no effect on non-elements and unknown ids) ----
  // Name ASCII-lowercased. A new name goes to the end of attr_order; an existing
  // one keeps its place and gets the new value.
  void set_attribute(NodeId node, std::string_view name, std::string_view value);
  void set_attribute_exact(NodeId node, std::string_view name, std::string_view value);
  // Name ASCII-lowercased; removes the value and the name from attr_order.
  void remove_attribute(NodeId node, std::string_view name);
  // As remove_attribute with the name used exactly as given.
  void remove_attribute_exact(NodeId node, std::string_view name);

  // ---- shadow roots ----
  // The host's existing shadow root, or a new Fragment whose parent is the host
  // (not among its children), registered in shadows(). Absent for unknown hosts.
  std::optional<NodeId> attach_shadow(NodeId host);

  // ---- focus and declarative shadow roots (module focus) ----
  // The focused node when set, otherwise the first body element; may be absent.
  std::optional<NodeId> active_element() const;
  // Focuses the node when it is focusable; returns whether it was accepted. A
  // refused request leaves an existing focus in place.
  bool set_focus(NodeId node);
  // Leaves the document without a focused node (blur of the focused element).
  void clear_focus() { focus_.reset(); }
  // Without a focus, focuses the first focusable element with `autofocus`.
  void apply_autofocus();
  // Turns every template with a valid shadowrootmode into its parent's shadow root.
  void apply_declarative_shadow_dom();
  void apply_dsd_under(NodeId node);

 private:
  NodeId push_node(NodeKind::Value kind);
  void set_attr_impl(NodeId node, std::string_view name, std::string_view value);
  std::expected<void, TreeError> check_insert(NodeId parent, NodeId child) const;
  bool is_ancestor_or_self(NodeId anc, NodeId node_id) const;
  void unlink(NodeId node);
  void trace_remove(NodeId node) const;
  void bump() { ++generation_; }

  std::vector<NodeData> nodes_;
  NodeData empty_;
  std::optional<NodeId> focus_;
  std::unordered_map<NodeId, NodeId, NodeIdHash> shadows_;
  bool quirks_ = false;
  std::uint64_t doc_id_;
  std::uint64_t generation_ = 0;
};

}  // namespace core_dom

template <>
struct std::hash<core_dom::NodeId> {
  std::size_t operator()(core_dom::NodeId id) const noexcept { return std::hash<std::size_t>{}(id.index); }
};
