#include "core_dom/focus.h"

#include <string_view>
#include <utility>

#include "core_base/text.h"

namespace core_dom {

namespace {

// Pre-order walk over children from `start`, with an explicit stack so that
// depth never touches the call stack. `visit` returns true to stop the walk.
// The visit count is bounded by the arena size, so even a broken tree could not
// make the walk run forever.
template <typename Visit>
void walk_pre_order(const Document& doc, NodeId start, Visit&& visit) {
  if (!doc.contains(start)) return;
  std::vector<NodeId> stack{start};
  std::size_t budget = doc.size();
  while (!stack.empty() && budget-- > 0) {
    NodeId id = stack.back();
    stack.pop_back();
    if (visit(id)) return;
    const auto& kids = doc.node(id).children;
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
      if (doc.contains(*it)) stack.push_back(*it);
    }
  }
}

bool has_attr(const Document& doc, NodeId id, std::string_view name) {
  return doc.get_attribute(id, name).has_value();
}

}  // namespace

namespace focus {

bool is_focusable(const Document& doc, NodeId node) {
  const NodeKind::Element* e = doc.element(node);
  if (!e) return false;
  if (has_attr(doc, node, "disabled")) return false;
  // The element itself or any ancestor element with `hidden`.
  std::optional<NodeId> cur = node;
  for (std::size_t steps = 0; cur && doc.contains(*cur) && steps <= doc.size(); ++steps) {
    if (doc.element(*cur) && has_attr(doc, *cur, "hidden")) return false;
    cur = doc.node(*cur).parent;
  }
  if (has_attr(doc, node, "tabindex")) return true;
  if (auto editable = doc.get_attribute(node, "contenteditable")) {
    if (!core_base::eq_ignore_ascii_case(*editable, "false")) return true;
  }
  std::string tag = core_base::to_ascii_lower(e->tag);
  if (tag == "a" || tag == "area") return has_attr(doc, node, "href");
  if (tag == "input") {
    auto type = doc.get_attribute(node, "type");
    return !(type && core_base::eq_ignore_ascii_case(*type, "hidden"));
  }
  if (tag == "audio" || tag == "video") return has_attr(doc, node, "controls");
  return tag == "button" || tag == "select" || tag == "textarea" || tag == "iframe" || tag == "summary";
}

void in_tree_order(const Document& doc, NodeId start, std::vector<NodeId>& out) {
  walk_pre_order(doc, start, [&](NodeId id) {
    out.push_back(id);
    return false;
  });
}

std::optional<NodeId> autofocus_target(const Document& doc) {
  std::optional<NodeId> found;
  walk_pre_order(doc, doc.root(), [&](NodeId id) {
    if (has_attr(doc, id, "autofocus") && is_focusable(doc, id)) {
      found = id;
      return true;
    }
    return false;
  });
  return found;
}

std::optional<NodeId> body_of(const Document& doc) {
  std::optional<NodeId> found;
  walk_pre_order(doc, doc.root(), [&](NodeId id) {
    const NodeKind::Element* e = doc.element(id);
    if (e && core_base::eq_ignore_ascii_case(e->tag, "body")) {
      found = id;
      return true;
    }
    return false;
  });
  return found;
}

}  // namespace focus

std::optional<NodeId> Document::active_element() const {
  if (focus_) return focus_;
  return focus::body_of(*this);
}

bool Document::set_focus(NodeId node) {
  if (!focus::is_focusable(*this, node)) return false;
  if (focus_ != node) {
    focus_ = node;
    bump();
  }
  return true;
}

void Document::apply_autofocus() {
  if (focus_) return;
  if (auto target = focus::autofocus_target(*this)) {
    focus_ = target;
    bump();
  }
}

void Document::apply_declarative_shadow_dom() { apply_dsd_under(root()); }

// Post-order over children: a node's subtree is handled before the node itself,
// so templates nested inside template contents attach to their own hosts before
// the outer content moves. Each node's child list is snapshotted when the node is
// entered. Iterative, with one frame per level on an explicit stack.
void Document::apply_dsd_under(NodeId start) {
  if (!contains(start)) return;
  // Most documents hold no template at all: then there is nothing to attach,
  // and the walk below (a frame and a child list per level) is skipped.
  bool any_template = false;
  for (const NodeData& n : nodes_) {
    const NodeKind::Element* e = n.kind.element();
    if (e != nullptr && std::string_view(e->tag) == "template") {
      any_template = true;
      break;
    }
  }
  if (!any_template) return;
  struct Frame {
    NodeId id;
    std::vector<NodeId> kids;
    std::size_t next = 0;
  };
  std::vector<Frame> stack;
  stack.push_back(Frame{start, children_of(start)});
  std::size_t budget = nodes_.size();  // entries beyond the start; bounds a broken tree
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next < top.kids.size()) {
      NodeId child = top.kids[top.next++];
      if (contains(child) && budget > 0) {
        --budget;
        stack.push_back(Frame{child, children_of(child)});
      }
      continue;
    }
    NodeId id = top.id;
    stack.pop_back();

    // Qualifying template: tag exactly "template" with shadowrootmode open/closed.
    const NodeKind::Element* e = element(id);
    if (!e || std::string_view(e->tag) != "template") continue;
    auto mode = get_attribute(id, "shadowrootmode");
    if (!mode) continue;
    std::string m = core_base::to_ascii_lower(core_base::trim_white_space(*mode));
    if (m != "open" && m != "closed") continue;
    // Its parent must be an element without a shadow root yet.
    std::optional<NodeId> host = node(id).parent;
    if (!host || !element(*host) || shadows_.contains(*host)) continue;
    // Its content: the first Fragment child.
    std::optional<NodeId> content;
    for (NodeId c : node(id).children) {
      if (node(c).kind.is_fragment()) {
        content = c;
        break;
      }
    }
    if (!content) continue;
    detach(*content);
    nodes_[content->index].parent = *host;
    shadows_.emplace(*host, *content);
    detach(id);
    bump();
  }
}

}  // namespace core_dom
