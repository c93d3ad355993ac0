// Markup and text of a subtree for script: the inner and outer markup, the
// text content and the XMLSerializer global (the rendered text of innerText
// is in rendered_text.cpp). Every walk keeps its own stack.
#include <string>

#include "core_css/cascade.h"
#include "core_css/page_sheets.h"
#include "core_js/dom/core.h"
#include "core_js/host/page_state.h"

namespace core_js::vm {

namespace {

using core_dom::NodeId;

void append_escaped(std::string& out, std::string_view text, bool attribute) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '"':
        if (attribute) out += "&quot;";
        else out += c;
        break;
      case '<':
        if (attribute) out += c;
        else out += "&lt;";
        break;
      case '>':
        if (attribute) out += c;
        else out += "&gt;";
        break;
      default: out += c;
    }
  }
}

// Whether a text node's parent writes its text as it is: the elements whose
// content the parser reads as raw text (scripting on, so noscript too), where
// an escape would not be read back.
bool raw_text_parent(const core_dom::Document& doc, const core_dom::NodeData& text) {
  static constexpr std::string_view RAW_TEXT[] = {"script",  "style",    "xmp",       "iframe",
                                                  "noembed", "noframes", "plaintext", "noscript"};
  if (!text.parent) return false;
  const auto* el = doc.node(*text.parent).kind.element();
  if (el == nullptr || el->ns != core_dom::NS_HTML) return false;
  for (std::string_view tag : RAW_TEXT)
    if (tag == el->tag) return true;
  return false;
}

bool is_void(std::string_view tag) {
  static constexpr std::string_view VOIDS[] = {"area", "base", "br",    "col",    "embed", "hr",    "img",
                                               "input", "link", "meta", "param", "source", "track", "wbr"};
  for (std::string_view v : VOIDS)
    if (v == tag) return true;
  return false;
}

// Serialises the nodes (in order) and their subtrees; document, doctype and
// fragment nodes write nothing.
void serialise(const core_dom::Document& doc, const std::vector<NodeId>& nodes, std::string& out) {
  // An entry is a node to open, or (closing) an element whose end tag is due.
  struct Entry {
    NodeId node;
    bool closing;
  };
  std::vector<Entry> stack;
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) stack.push_back({*it, false});
  while (!stack.empty()) {
    const Entry e = stack.back();
    stack.pop_back();
    const core_dom::NodeData& data = doc.node(e.node);
    if (const auto* el = data.kind.element()) {
      if (e.closing) {
        out += "</";
        out += el->tag;
        out += '>';
        continue;
      }
      out += '<';
      out += el->tag;
      for (const std::string& name : el->attr_order) {
        auto found = el->attrs.find(name);
        if (found == el->attrs.end()) continue;
        out += ' ';
        // An attribute in a namespace is kept as "prefix local": its
        // serialised name is "prefix:local".
        if (const std::size_t space = name.find(' '); space != std::string::npos) {
          out.append(name, 0, space);
          out += ':';
          out.append(name, space + 1);
        } else {
          out += name;
        }
        out += "=\"";
        append_escaped(out, found->second, true);
        out += '"';
      }
      out += '>';
      if (is_void(el->tag)) continue;
      stack.push_back({e.node, true});
      for (auto it = data.children.rbegin(); it != data.children.rend(); ++it) stack.push_back({*it, false});
    } else if (const auto* t = data.kind.text()) {
      if (raw_text_parent(doc, data)) out += t->text;
      else append_escaped(out, t->text, false);
    } else if (const auto* c = data.kind.comment()) {
      out += "<!--";
      out += c->text;
      out += "-->";
    }
  }
}

}  // namespace

std::string dom_inner_html(const core_dom::Document& doc, NodeId node) {
  std::string out;
  serialise(doc, doc.node(node).children, out);
  return out;
}

std::string dom_outer_html(const core_dom::Document& doc, NodeId node) {
  if (!doc.node(node).kind.is_element()) return dom_inner_html(doc, node);
  std::string out;
  serialise(doc, {node}, out);
  return out;
}

void dom_text_content_walk(const core_dom::Document& doc, NodeId node, std::string& out) {
  std::vector<NodeId> stack{node};
  while (!stack.empty()) {
    const NodeId at = stack.back();
    stack.pop_back();
    const core_dom::NodeData& data = doc.node(at);
    if (const auto* t = data.kind.text()) {
      out += t->text;
      continue;
    }
    for (auto it = data.children.rbegin(); it != data.children.rend(); ++it) stack.push_back(*it);
  }
}

std::string dom_text_content(const core_dom::Document& doc, NodeId node) {
  std::string out;
  dom_text_content_walk(doc, node, out);
  return out;
}

std::string collect_doc_styles(const core_dom::Document& doc) {
  const auto& r = page_registries();
  return core_css::page_sheets::page_style_text(doc, r.EXTERNAL_CSS, r.EXTERNAL_SHEET_SPANS);
}

namespace {

NativeResult serialize_to_string(const Value&, std::span<const Value> args) {
  if (args.empty() || args[0].kind() != value_access::ValueKind::Dom) return Value::string("");
  auto doc = args[0].doc().handle().borrow();
  // A doctype serialises as "<!DOCTYPE" name ">" (automation clients rebuild a
  // page's markup from its child nodes this way).
  if (const auto* d = doc->node(args[0].node_id()).kind.doctype()) return Value::string("<!DOCTYPE " + d->name + ">");
  return Value::string(dom_outer_html(*doc, args[0].node_id()));
}

}  // namespace

NativeResult xml_serializer_ctor(const Value&, std::span<const Value>) {
  return make_object(BorrowedPairs{{"serializeToString", Value::native(&serialize_to_string)}});
}

}  // namespace core_js::vm
