#include "tree_suite.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core_dom/lib.h"
#include "core_html/parser.h"

namespace conformance {
namespace {

using core_dom::Document;
using core_dom::NodeId;

// html5lib's tree dump: one line per node, "| " and two spaces per level;
// attributes sorted by name below their element; template contents under a
// "content" line. The walk uses an explicit stack so deep trees are fine.
std::string dump(const Document& doc, const std::vector<NodeId>& top) {
  std::string out;
  std::vector<std::pair<NodeId, std::size_t>> work;  // (node, depth), next on top
  for (auto it = top.rbegin(); it != top.rend(); ++it) work.emplace_back(*it, 0);
  while (!work.empty()) {
    auto [id, depth] = work.back();
    work.pop_back();
    const auto& node = doc.node(id);
    std::string indent(depth * 2, ' ');
    if (!out.empty()) out += '\n';
    out += "| ";
    out += indent;
    const auto& v = node.kind.value;
    if (const auto* d = node.kind.doctype()) {
      out += "<!DOCTYPE " + d->name;
      if ((d->public_id && !d->public_id->empty()) || (d->system_id && !d->system_id->empty())) {
        out += " \"" + d->public_id.value_or("") + "\" \"" + d->system_id.value_or("") + "\"";
      }
      out += ">";
    } else if (const auto* e = node.kind.element()) {
      out += '<';
      if (e->ns == core_dom::NS_SVG) out += "svg ";
      if (e->ns == core_dom::NS_MATHML) out += "math ";
      out += e->tag;
      out += '>';
      std::vector<std::pair<std::string, std::string>> attrs;
      for (const auto& name : e->attr_order) {
        auto a = e->attrs.find(name);
        if (a != e->attrs.end()) attrs.emplace_back(name, a->second);
      }
      std::sort(attrs.begin(), attrs.end());
      for (const auto& [name, value] : attrs) out += "\n| " + indent + "  " + name + "=\"" + value + "\"";
    } else if (const auto* t = node.kind.text()) {
      out += "\"" + t->text + "\"";
    } else if (const auto* c = node.kind.comment()) {
      out += "<!-- " + c->text + " -->";
    } else if (std::holds_alternative<core_dom::NodeKind::Fragment>(v)) {
      out += "content";
    }
    for (auto it = node.children.rbegin(); it != node.children.rend(); ++it) work.emplace_back(*it, depth + 1);
  }
  return out;
}

std::string trim_newlines(std::string s) {
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

}  // namespace

// Parses test.data with core_html::parse, or with core_html::parse_fragment for
// "#document-fragment" cases, dumps the tree and compares it with the expected
// dump. The parser always runs with scripting on, so "#script-off" cases are
// skipped.
CaseResult run_tree_test(const TreeTest& test) {
  CaseResult r;
  // Tree tests have no description: the input (line breaks shown as \n) names
  // them, and the fragment context tells apart the same input parsed twice.
  for (char c : test.data) {
    if (c == '\n') {
      r.description += "\\n";
    } else {
      r.description += c;
    }
  }
  if (test.fragment_context) r.variant = "in " + *test.fragment_context;
  if (test.scripting == TreeTest::Scripting::Off) {
    r.status = CaseResult::Status::Skipped;
    r.detail = "expects scripting off; the parser always runs with scripting on";
    return r;
  }
  std::string actual;
  if (test.fragment_context) {
    FragmentContext ctx = parse_fragment_context(*test.fragment_context);
    Document doc = core_html::parse_fragment(test.data, ctx.name, ctx.ns);
    std::vector<NodeId> top;
    if (auto root = core_html::fragment_root(doc)) top = doc.node(*root).children;
    actual = dump(doc, top);
  } else {
    Document doc = core_html::parse(test.data);
    actual = dump(doc, doc.node(doc.root()).children);
  }
  std::string expected = trim_newlines(test.document);
  if (actual == expected) {
    r.status = CaseResult::Status::Passed;
  } else {
    r.status = CaseResult::Status::Failed;
    r.detail = "expected:\n" + expected + "\n    actual:\n" + actual;
  }
  return r;
}

}  // namespace conformance
