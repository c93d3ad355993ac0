#pragma once
// Helpers for box-tree tests: documents built with the core_dom API, style maps
// built by hand, and a compact text form of a box tree.
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core_dom/lib.h"
#include "core_layout/box_tree.h"
#include "core_layout/layout_box.h"

namespace layout_test {

using core_dom::NodeId;
using Props = std::initializer_list<std::pair<const char*, const char*>>;

struct Dom {
  core_dom::Document doc;
  core_layout::StyleMap styles;

  NodeId root() const { return doc.root(); }
  NodeId el(NodeId parent, std::string_view tag, Props attrs = {}) {
    NodeId n = doc.create_element(tag);
    for (const auto& [k, v] : attrs) doc.set_attribute(n, k, v);
    (void)doc.append_child(parent, n);
    return n;
  }
  NodeId text(NodeId parent, std::string_view t) {
    NodeId n = doc.create_text(t);
    (void)doc.append_child(parent, n);
    return n;
  }
  // Sets properties of the style under `key` (a node index or a pseudo key).
  void css(std::uint64_t key, Props props) {
    auto& s = styles[key];
    for (const auto& [k, v] : props) s.props[k] = v;
  }
  void css(NodeId n, Props props) { css(static_cast<std::uint64_t>(n.index), props); }
  core_layout::LayoutBox tree() const { return core_layout::build_layout_tree(doc, styles); }
};

// "Block<div>(Anonymous(Inline\"a\", Inline<b>), Block<p>)": type, tag in angle
// brackets, text in quotes, replaced after '=', children in parentheses.
inline std::string shape(const core_layout::LayoutBox& b) {
  std::string out(core_layout::box_type_name(b.box_type));
  if (b.tag) out += "<" + *b.tag + ">";
  if (b.text) out += "\"" + *b.text + "\"";
  if (b.replaced) {
    std::string r = *b.replaced;
    if (!r.empty() && r[0] == '\x01') r = "^" + r.substr(1);
    out += "=" + r;
  }
  if (!b.children.empty()) {
    out += "(";
    for (std::size_t i = 0; i < b.children.size(); ++i) {
      if (i) out += ", ";
      out += shape(b.children[i]);
    }
    out += ")";
  }
  return out;
}

// Every text of the tree in pre-order, joined with "|".
inline std::string texts(const core_layout::LayoutBox& b) {
  std::string out;
  std::vector<const core_layout::LayoutBox*> stack{&b};
  while (!stack.empty()) {
    const core_layout::LayoutBox* x = stack.back();
    stack.pop_back();
    if (x->text && !x->text->empty()) {
      if (!out.empty()) out += "|";
      out += *x->text;
    }
    for (auto it = x->children.rbegin(); it != x->children.rend(); ++it) stack.push_back(&*it);
  }
  return out;
}

}  // namespace layout_test
