#pragma once
// Compact one-line tree dumps for the tree-construction tests.
//   element: tag, prefixed "svg:" or "math:" for foreign ones, attributes in
//            brackets sorted by name ([a=1 b=2]), children in parentheses;
//   text: "quoted"; comment: <!text>; doctype: !name; fragment: #content(...).
// Siblings are separated by commas.
#include <algorithm>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core_dom/lib.h"
#include "core_html/parser.h"

namespace tree_test {

using core_dom::Document;
using core_dom::NodeId;

// One row of a tree-construction table: a name shown in test output, the input
// and the expected dump.
struct Case {
  const char* name;
  std::string input;
  std::string expected;
};

inline void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

inline void dump_node(const Document& doc, NodeId id, std::string& out);

inline void dump_children(const Document& doc, NodeId id, std::string& out) {
  const auto& kids = doc.node(id).children;
  for (std::size_t i = 0; i < kids.size(); ++i) {
    if (i) out += ',';
    dump_node(doc, kids[i], out);
  }
}

inline void dump_node(const Document& doc, NodeId id, std::string& out) {
  const auto& n = doc.node(id);
  if (const auto* e = n.kind.element()) {
    if (e->ns == core_dom::NS_SVG) out += "svg:";
    if (e->ns == core_dom::NS_MATHML) out += "math:";
    out += e->tag;
    std::vector<std::pair<std::string, std::string>> attrs;
    for (const auto& name : e->attr_order) {
      auto it = e->attrs.find(name);
      if (it != e->attrs.end()) attrs.emplace_back(name, it->second);
    }
    std::sort(attrs.begin(), attrs.end());
    if (!attrs.empty()) {
      out += '[';
      for (std::size_t i = 0; i < attrs.size(); ++i) {
        if (i) out += ' ';
        out += attrs[i].first + "=" + attrs[i].second;
      }
      out += ']';
    }
  } else if (const auto* t = n.kind.text()) {
    out += '"' + t->text + '"';
  } else if (const auto* c = n.kind.comment()) {
    out += "<!" + c->text + ">";
  } else if (const auto* d = n.kind.doctype()) {
    out += "!" + d->name;
  } else if (n.kind.is_fragment()) {
    out += "#content";
  }
  if (!n.children.empty()) {
    out += '(';
    dump_children(doc, id, out);
    out += ')';
  }
}

inline std::string dump_doc(const Document& doc) {
  std::string out;
  dump_children(doc, doc.root(), out);
  return out;
}

// The first element child of `parent` with that tag, if any.
inline std::optional<NodeId> child_named(const Document& doc, NodeId parent, std::string_view tag) {
  for (NodeId k : doc.node(parent).children) {
    const auto* e = doc.element(k);
    if (e && e->tag == tag) return k;
  }
  return std::nullopt;
}

// The children of the body element of a parsed document.
inline std::string dump_body(const Document& doc) {
  auto html = child_named(doc, doc.root(), "html");
  if (!html) return "<no html>";
  auto body = child_named(doc, *html, "body");
  if (!body) return "<no body>";
  std::string out;
  dump_children(doc, *body, out);
  return out;
}

inline std::string body(std::string_view html) { return dump_body(core_html::parse(html)); }
inline std::string doc(std::string_view html) { return dump_doc(core_html::parse(html)); }

// The nodes of a fragment parse (the children of its html element).
inline std::string fragment(std::string_view html, std::string_view context, std::uint8_t ns = 0) {
  Document d = core_html::parse_fragment(html, context, ns);
  auto root = core_html::fragment_root(d);
  if (!root) return "<no root>";
  std::string out;
  dump_children(d, *root, out);
  return out;
}

}  // namespace tree_test
