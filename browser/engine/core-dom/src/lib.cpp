#include "core_dom/lib.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "core_base/text.h"
#include "core_base/utf8.h"

namespace core_dom {

namespace {

std::uint64_t next_doc_id() {
  static std::atomic<std::uint64_t> NEXT_DOC_ID{1};
  return NEXT_DOC_ID.fetch_add(1, std::memory_order_relaxed);
}

NodeData make_empty_node() {
  NodeData n;
  n.kind.value = NodeKind::Fragment{};
  return n;
}

bool has_ascii_upper(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// The removal-trace needle: TOLVAR_TRACE_REMOVE when present, valid UTF-8 and
// not empty. Read once per process, on first use.
const std::optional<std::string>& trace_needle() {
  static const std::optional<std::string> NEEDLE = []() -> std::optional<std::string> {
    const char* v = std::getenv("TOLVAR_TRACE_REMOVE");
    if (!v || !*v) return std::nullopt;
    std::string s(v);
    if (!core_base::is_valid_utf8(s)) return std::nullopt;
    return s;
  }();
  return NEEDLE;
}

// Double-quoted text with quotes, backslashes and control characters escaped.
void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t start = pos;
    char32_t cp = core_base::decode_utf8_at(text, pos);
    switch (cp) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case 0: out += "\\0"; continue;
      default: break;
    }
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(cp));
      out += buf;
    } else {
      out.append(text.substr(start, pos - start));
    }
  }
  out += '"';
}

}  // namespace

// ---- construction ----

Document::Document() : empty_(make_empty_node()), doc_id_(next_doc_id()) {
  NodeData doc;
  doc.kind.value = NodeKind::Document{};
  nodes_.push_back(std::move(doc));
}

Document::Document(const Document& other)
    : nodes_(other.nodes_),
      empty_(make_empty_node()),
      focus_(other.focus_),
      shadows_(other.shadows_),
      quirks_(other.quirks_),
      doc_id_(next_doc_id()),
      generation_(other.generation_) {}

Document& Document::operator=(const Document& other) {
  if (this != &other) {
    nodes_ = other.nodes_;
    focus_ = other.focus_;
    shadows_ = other.shadows_;
    quirks_ = other.quirks_;
    doc_id_ = next_doc_id();
    generation_ = other.generation_;
  }
  return *this;
}

Document::Document(Document&& other) noexcept
    : nodes_(std::move(other.nodes_)),
      empty_(make_empty_node()),
      focus_(other.focus_),
      shadows_(std::move(other.shadows_)),
      quirks_(other.quirks_),
      doc_id_(other.doc_id_),
      generation_(other.generation_) {
  other.nodes_.clear();
  other.focus_.reset();
  other.shadows_.clear();
  other.quirks_ = false;
  other.doc_id_ = next_doc_id();
}

Document& Document::operator=(Document&& other) noexcept {
  if (this != &other) {
    nodes_ = std::move(other.nodes_);
    focus_ = other.focus_;
    shadows_ = std::move(other.shadows_);
    quirks_ = other.quirks_;
    doc_id_ = other.doc_id_;
    generation_ = other.generation_;
    other.nodes_.clear();
    other.focus_.reset();
    other.shadows_.clear();
    other.quirks_ = false;
    other.doc_id_ = next_doc_id();
  }
  return *this;
}

// The arena is flat (children are ids, not owned subtrees), so dropping a
// document of any depth is a loop over the slots, never a recursion.
Document::~Document() = default;

void Document::set_quirks(bool quirks) {
  if (quirks_ != quirks) {
    quirks_ = quirks;
    bump();
  }
}

// ---- creation ----

NodeId Document::push_node(NodeKind::Value kind) {
  NodeData n;
  n.kind.value = std::move(kind);
  nodes_.push_back(std::move(n));
  bump();
  return NodeId{nodes_.size() - 1};
}

NodeId Document::create_element(std::string_view tag) {
  // Built in its slot: a parser makes one element per start tag, and moving a
  // finished element into the arena moves its string, list and map twice.
  NodeKind::Element& e = nodes_.emplace_back().kind.value.emplace<NodeKind::Element>();
  if (has_ascii_upper(tag)) {
    e.tag = core_base::to_ascii_lower(tag);
  } else {
    e.tag.assign(tag);
  }
  e.ns = NS_HTML;
  bump();
  return NodeId{nodes_.size() - 1};
}

NodeId Document::create_element_ns(std::string_view tag, std::uint8_t ns) {
  NodeKind::Element e;
  e.tag = std::string(tag);
  e.ns = ns;
  return push_node(std::move(e));
}

NodeId Document::create_text(std::string_view text) { return push_node(NodeKind::Text{std::string(text)}); }

NodeId Document::adopt_text(std::string text) { return push_node(NodeKind::Text{std::move(text)}); }

NodeId Document::create_comment(std::string_view text) {
  return push_node(NodeKind::Comment{std::string(text)});
}

NodeId Document::create_fragment() { return push_node(NodeKind::Fragment{}); }

NodeId Document::create_doctype_full(std::string_view name, std::optional<std::string_view> public_id,
                                     std::optional<std::string_view> system_id) {
  NodeKind::Doctype d;
  d.name = std::string(name);
  if (public_id) d.public_id = std::string(*public_id);
  if (system_id) d.system_id = std::string(*system_id);
  return push_node(std::move(d));
}

// ---- tree edits ----

void Document::unlink(NodeId id) {
  NodeData& n = nodes_[id.index];
  if (!n.parent) return;
  NodeId parent = *n.parent;
  n.parent.reset();
  if (parent.index < nodes_.size()) {
    auto& siblings = nodes_[parent.index].children;
    auto it = std::find(siblings.begin(), siblings.end(), id);
    if (it != siblings.end()) siblings.erase(it);
  }
  bump();
}

void Document::detach(NodeId id) {
  if (!contains(id)) return;
  const NodeData& n = nodes_[id.index];
  if (!n.parent) return;
  // A registered shadow root stays with its host: the host-to-root map and the
  // root's parent link must agree, or walks could revisit or loop.
  if (shadow_host(id)) return;
  trace_remove(id);
  unlink(id);
}

void Document::remove_children(NodeId parent) {
  if (!contains(parent)) return;
  std::vector<NodeId> kids = std::move(nodes_[parent.index].children);
  nodes_[parent.index].children.clear();
  for (NodeId k : kids) {
    trace_remove(k);
    nodes_[k.index].parent.reset();
  }
  bump();
}

// Prints the "[remove] " trace line for an element the trace needle matches.
void Document::trace_remove(NodeId id) const {
  const std::optional<std::string>& needle = trace_needle();
  const NodeData& n = nodes_[id.index];
  if (needle) {
    if (const NodeKind::Element* e = n.kind.element()) {
      auto attr = [e](const char* key) -> std::string_view {
        auto it = e->attrs.find(std::string_view(key));
        return it == e->attrs.end() ? std::string_view() : std::string_view(it->second);
      };
      std::string_view id_value = attr("id");
      std::string_view class_value = attr("class");
      if (e->tag.find(*needle) != std::string::npos || id_value.find(*needle) != std::string_view::npos ||
          class_value.find(*needle) != std::string_view::npos) {
        std::string line = "[remove] <";
        line += e->tag;
        line += "> id=";
        append_quoted(line, id_value);
        line += " class=";
        append_quoted(line, class_value);
        line += '\n';
        std::fputs(line.c_str(), stderr);
      }
    }
  }
}

// True when `anc` is `node` or one of its ancestors (parent links, which lead
// from a shadow root to its host). Walks up from `node` and down through the
// subtree of `anc` (children and shadow roots) in lockstep and stops when either
// walk ends, so the cost is the smaller of the two: moving a childless node is
// O(1) however deep the parent sits.
bool Document::is_ancestor_or_self(NodeId anc, NodeId node_id) const {
  if (anc == node_id) return true;
  // A node with no children and no shadow root is nobody's ancestor: the
  // answer for every node a parser appends, without a walk.
  if (node(anc).children.empty() && (shadows_.empty() || !shadows_.contains(anc))) return false;
  auto push_below = [this](std::vector<NodeId>& out, NodeId x) {
    const NodeData& n = node(x);
    out.insert(out.end(), n.children.begin(), n.children.end());
    if (auto it = shadows_.find(x); it != shadows_.end()) out.push_back(it->second);
  };
  std::vector<NodeId> down;
  push_below(down, anc);
  std::optional<NodeId> up = node(node_id).parent;
  // Each walk visits every node at most once in an acyclic tree; the bound only
  // guards against that ever being broken (then the answer errs on refusing).
  for (std::size_t steps = 0; steps <= nodes_.size(); ++steps) {
    if (!up || down.empty()) return false;
    if (*up == anc) return true;
    up = node(*up).parent;
    NodeId x = down.back();
    down.pop_back();
    if (x == node_id) return true;
    push_below(down, x);
  }
  return true;
}

std::expected<void, TreeError> Document::check_insert(NodeId parent, NodeId child) const {
  if (!contains(parent) || !contains(child)) return std::unexpected(TreeError::UnknownNode);
  if (child == root()) return std::unexpected(TreeError::ChildIsDocument);
  if (shadow_host(child)) return std::unexpected(TreeError::ChildIsShadowRoot);
  if (is_ancestor_or_self(child, parent)) return std::unexpected(TreeError::ChildIsAncestor);
  return {};
}

std::expected<void, TreeError> Document::append_child(NodeId parent, NodeId child) {
  if (auto ok = check_insert(parent, child); !ok) return ok;
  detach(child);
  nodes_[child.index].parent = parent;
  nodes_[parent.index].children.push_back(child);
  bump();
  return {};
}

std::expected<void, TreeError> Document::insert_before(NodeId parent, NodeId child, NodeId reference) {
  if (auto ok = check_insert(parent, child); !ok) return ok;
  detach(child);
  nodes_[child.index].parent = parent;
  auto& kids = nodes_[parent.index].children;
  auto it = std::find(kids.begin(), kids.end(), reference);
  kids.insert(it, child);  // end() when the reference is not a child: appends
  bump();
  return {};
}

// ---- character data ----

void Document::append_text(NodeId id, std::string_view text) {
  if (!contains(id)) return;
  auto& v = nodes_[id.index].kind.value;
  if (auto* t = std::get_if<NodeKind::Text>(&v)) {
    t->text.append(text);
  } else if (auto* c = std::get_if<NodeKind::Comment>(&v)) {
    c->text.append(text);
  } else {
    return;
  }
  bump();
}

void Document::set_text(NodeId id, std::string_view text) {
  if (!contains(id)) return;
  auto& v = nodes_[id.index].kind.value;
  if (auto* t = std::get_if<NodeKind::Text>(&v)) {
    t->text.assign(text);
  } else if (auto* c = std::get_if<NodeKind::Comment>(&v)) {
    c->text.assign(text);
  } else {
    return;
  }
  bump();
}

// ---- queries ----

std::vector<NodeId> Document::children_of(NodeId id) const { return node(id).children; }

std::optional<std::string_view> Document::get_attribute(NodeId id, std::string_view name) const {
  // Most elements have no attributes: answered before the name is lowered.
  const NodeKind::Element* e = element(id);
  if (!e || e->attrs.empty()) return std::nullopt;
  if (has_ascii_upper(name)) return get_attribute_exact(id, core_base::to_ascii_lower(name));
  return get_attribute_exact(id, name);
}

std::optional<std::string_view> Document::get_attribute_exact(NodeId id, std::string_view name) const {
  const NodeKind::Element* e = element(id);
  // An empty map is not hashed into.
  if (!e || e->attrs.empty()) return std::nullopt;
  auto it = e->attrs.find(name);
  if (it == e->attrs.end()) return std::nullopt;
  return std::string_view(it->second);
}

std::vector<std::string> Document::attribute_names(NodeId id) const {
  std::vector<std::string> out;
  const NodeKind::Element* e = element(id);
  if (!e) return out;
  out.reserve(e->attr_order.size());
  for (const std::string& name : e->attr_order) {
    if (e->attrs.contains(name)) out.push_back(name);
  }
  return out;
}

std::optional<NodeId> Document::shadow_root(NodeId host) const {
  auto it = shadows_.find(host);
  if (it == shadows_.end()) return std::nullopt;
  return it->second;
}

std::optional<NodeId> Document::shadow_host(NodeId id) const {
  std::optional<NodeId> parent = node(id).parent;
  if (!parent) return std::nullopt;
  auto it = shadows_.find(*parent);
  if (it == shadows_.end() || it->second != id) return std::nullopt;
  return parent;
}

std::vector<std::pair<NodeId, NodeId>> Document::shadow_roots() const {
  std::vector<std::pair<NodeId, NodeId>> out(shadows_.begin(), shadows_.end());
  std::sort(out.begin(), out.end());
  return out;
}

std::optional<NodeId> Document::containing_shadow_root(NodeId id) const {
  std::optional<NodeId> cur = id;
  for (std::size_t steps = 0; cur && contains(*cur) && steps <= nodes_.size(); ++steps) {
    if (shadow_host(*cur)) return cur;
    cur = nodes_[cur->index].parent;
  }
  return std::nullopt;
}

// ---- attribute changes ----

void Document::set_attr_impl(NodeId id, std::string_view name, std::string_view value) {
  if (!contains(id)) return;
  NodeKind::Element* e = nodes_[id.index].kind.element();
  if (!e) return;
  auto it = e->attrs.find(name);
  if (it == e->attrs.end()) {
    e->attr_order.emplace_back(name);
    e->attrs.emplace(std::string(name), std::string(value));
  } else {
    it->second.assign(value);
  }
  bump();
}

void Document::set_attribute(NodeId id, std::string_view name, std::string_view value) {
  if (has_ascii_upper(name)) {
    set_attr_impl(id, core_base::to_ascii_lower(name), value);
  } else {
    set_attr_impl(id, name, value);
  }
}

void Document::set_attribute_exact(NodeId id, std::string_view name, std::string_view value) {
  set_attr_impl(id, name, value);
}

void Document::remove_attribute(NodeId id, std::string_view name) {
  remove_attribute_exact(id, core_base::to_ascii_lower(name));
}

void Document::remove_attribute_exact(NodeId id, std::string_view name) {
  if (!contains(id)) return;
  NodeKind::Element* e = nodes_[id.index].kind.element();
  if (!e) return;
  auto it = e->attrs.find(name);
  if (it == e->attrs.end()) return;
  e->attrs.erase(it);
  std::erase(e->attr_order, name);
  bump();
}

// ---- shadow roots ----

std::optional<NodeId> Document::attach_shadow(NodeId host) {
  if (!contains(host)) return std::nullopt;
  if (auto existing = shadow_root(host)) return existing;
  NodeId root_id = push_node(NodeKind::Fragment{});
  nodes_[root_id.index].parent = host;
  shadows_.emplace(host, root_id);
  return root_id;
}

}  // namespace core_dom
