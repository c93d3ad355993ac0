// Markup and text of a subtree for script: the inner and outer markup, the
// text content, the rendered-like text of innerText and the XMLSerializer
// global. Every walk keeps its own stack.
#include <string>

#include "core_base/text.h"
#include "core_css/cascade.h"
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
        out += name;
        out += "=\"";
        append_escaped(out, found->second, true);
        out += '"';
      }
      out += '>';
      if (is_void(el->tag)) continue;
      stack.push_back({e.node, true});
      for (auto it = data.children.rbegin(); it != data.children.rend(); ++it) stack.push_back({*it, false});
    } else if (const auto* t = data.kind.text()) {
      append_escaped(out, t->text, false);
    } else if (const auto* c = data.kind.comment()) {
      out += "<!--";
      out += c->text;
      out += "-->";
    }
  }
}

constexpr std::string_view SKIPPED_TAGS[] = {"head", "script", "style", "title", "template"};
constexpr std::string_view BLOCK_TAGS[] = {"address", "article", "aside", "blockquote", "div",    "dl",
                                           "dd",      "dt",      "fieldset", "figcaption", "figure", "footer",
                                           "form",    "h1",      "h2",    "h3",         "h4",     "h5",
                                           "h6",      "header",  "hr",    "li",         "main",   "nav",
                                           "ol",      "p",       "pre",   "section",    "table",  "tr",
                                           "ul"};
static_assert(std::size(BLOCK_TAGS) == 31);
constexpr char LINE_MARK = '\x01';

bool in_list(std::span<const std::string_view> list, std::string_view tag) {
  for (std::string_view t : list)
    if (t == tag) return true;
  return false;
}

bool inline_display_none(std::string_view style) {
  std::string squeezed;
  for (char c : style) {
    if (c == ' ') continue;
    squeezed += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  }
  return squeezed.find("display:none") != std::string::npos;
}

bool computed_display_none(const ComputedStyles& styles, NodeId node) {
  auto it = styles.find(node.index);
  return it != styles.end() && core_base::trim_ascii_whitespace(it->second.display()) == "none";
}

// The intermediate text of the rendered-text walk, with line marks.
std::string rendered_marks(const core_dom::Document& doc, NodeId start, const ComputedStyles& styles) {
  struct Entry {
    NodeId node;
    bool closing;  // the trailing mark of a block element
  };
  std::string out;
  std::vector<Entry> stack{{start, false}};
  while (!stack.empty()) {
    const Entry e = stack.back();
    stack.pop_back();
    if (e.closing) {
      out += LINE_MARK;
      continue;
    }
    if (!doc.contains(e.node)) continue;
    const core_dom::NodeData& data = doc.node(e.node);
    if (const auto* t = data.kind.text()) {
      out += t->text;
      continue;
    }
    if (data.kind.is_doctype() || data.kind.is_comment()) continue;
    const auto* el = data.kind.element();
    if (el && in_list(SKIPPED_TAGS, el->tag)) continue;
    if (doc.get_attribute(e.node, "hidden")) continue;
    if (auto style = doc.get_attribute(e.node, "style"); style && inline_display_none(*style)) continue;
    if (computed_display_none(styles, e.node)) continue;
    if (el && el->tag == "br") {
      out += LINE_MARK;
      continue;
    }
    if (el && in_list(BLOCK_TAGS, el->tag)) {
      if (!out.empty()) out += LINE_MARK;
      stack.push_back({e.node, true});
    }
    for (auto it = data.children.rbegin(); it != data.children.rend(); ++it) stack.push_back({*it, false});
  }
  return out;
}

// The length of the Unicode white-space character at `i`, or 0 (the pieces
// are UTF-8).
std::size_t white_space_at(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  std::size_t len = 1;
  std::uint32_t cp = b;
  if (b >= 0xF0 || (b >= 0x80 && b < 0xC0)) return 0;  // none lies above U+FFFF; a stray continuation byte
  if (b >= 0xE0) cp = b & 0x0F, len = 3;
  else if (b >= 0xC0) cp = b & 0x1F, len = 2;
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return core_base::is_white_space(cp) ? len : 0;
}

// One piece with its white space collapsed: words joined by one space.
std::string collapse(std::string_view piece) {
  std::string out;
  bool pending_space = false;
  std::size_t i = 0;
  while (i < piece.size()) {
    if (std::size_t len = white_space_at(piece, i)) {
      pending_space = true;
      i += len;
      continue;
    }
    if (pending_space && !out.empty()) out += ' ';
    pending_space = false;
    out += piece[i++];
  }
  return out;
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

std::string dom_inner_text(const core_dom::Document& doc, NodeId node, const ComputedStyles& styles) {
  const std::string marks = rendered_marks(doc, node, styles);
  std::vector<std::string> kept;
  std::size_t start = 0;
  while (start <= marks.size()) {
    std::size_t end = marks.find(LINE_MARK, start);
    if (end == std::string::npos) end = marks.size();
    std::string piece = collapse(std::string_view(marks).substr(start, end - start));
    if (!piece.empty() || (!kept.empty() && !kept.back().empty())) kept.push_back(std::move(piece));
    start = end + 1;
  }
  while (!kept.empty() && kept.back().empty()) kept.pop_back();
  std::string out;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i) out += '\n';
    out += kept[i];
  }
  return out;
}

std::string collect_doc_styles(const core_dom::Document& doc) {
  std::string out = page_registries().EXTERNAL_CSS;
  if (!out.empty()) out += '\n';
  core_css::cascade::collect_scope_styles(doc, doc.root(), out);
  return out;
}

std::string dom_rendered_text(const core_dom::Document& doc, NodeId node) {
  const ComputedStyles styles = core_css::cascade::cascade(doc, collect_doc_styles(doc));
  return dom_inner_text(doc, node, styles);
}

namespace {

NativeResult serialize_to_string(const Value&, std::span<const Value> args) {
  if (args.empty() || args[0].kind() != value_access::ValueKind::Dom) return Value::string("");
  auto doc = args[0].doc().handle().borrow();
  return Value::string(dom_outer_html(*doc, args[0].node_id()));
}

}  // namespace

NativeResult xml_serializer_ctor(const Value&, std::span<const Value>) {
  return make_object(BorrowedPairs{{"serializeToString", Value::native(&serialize_to_string)}});
}

}  // namespace core_js::vm
