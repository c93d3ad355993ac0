// The rendered text of innerText and outerText: the text a reader sees, as
// HTML's rendered-text collection gives it from the computed styles. Table
// cells end in a tab and rows in a line feed unless they are the last of their
// row or table, blocks stand on lines of their own (a paragraph with an empty
// line around it), br gives a line feed, content without a box is left out,
// white space collapses or stays by the white-space property, and
// text-transform applies. An element that is not rendered reads as its text
// content. The walk keeps its own stack.
#include <string>

#include "core_base/case_map.h"
#include "core_base/text.h"
#include "core_base/unicode_props.h"
#include "core_base/utf8.h"
#include "core_css/cascade.h"
#include "core_js/dom/core.h"
#include "core_js/dom/cssom.h"
#include "core_js/host/page_state.h"

namespace core_js::vm {

namespace {

using core_dom::NodeId;
using core_css::cascade::ComputedStyle;

// Elements that never have a box (the user-agent style sheet hides them);
// noscript too, since scripting is on.
constexpr std::string_view BOXLESS_TAGS[] = {"area",     "base",  "basefont", "datalist", "head",  "link",
                                             "meta",     "noembed", "noframes", "noscript", "param", "rp",
                                             "script",   "source", "style",    "template", "title", "track"};
// Replaced elements and form controls: one box on the line whose children are
// not rendered as text.
constexpr std::string_view REPLACED_TAGS[] = {"audio", "canvas", "embed",    "iframe",   "img",  "input",
                                              "meter", "object", "progress", "textarea", "video"};
// Where the style map has no entry: the tags that make blocks.
constexpr std::string_view BLOCK_TAGS[] = {
    "address", "article", "aside",  "blockquote", "body",   "center", "details", "dialog", "dir",
    "div",     "dl",      "dd",     "dt",         "fieldset", "figcaption", "figure", "footer", "form",
    "h1",      "h2",      "h3",     "h4",         "h5",     "h6",     "header",  "hgroup", "hr",
    "html",    "legend",  "listing", "main",      "menu",   "nav",    "ol",      "optgroup", "option",
    "p",       "plaintext", "pre",  "search",     "section", "summary", "ul",    "xmp"};

bool in_list(std::span<const std::string_view> list, std::string_view tag) {
  for (std::string_view t : list)
    if (t == tag) return true;
  return false;
}

// How a node takes part in the text.
enum class Kind : std::uint8_t {
  None,       // no box: the subtree adds nothing
  Inline,     // an inline box or no box of its own (display: contents, row groups): its children flow on
  Block,      // a block-level box: a line of its own
  Atomic,     // an inline-level block container (inline-block, a button): its content is a line of its own
  Replaced,   // one box on the line whose children are not rendered
  Cell,       // a table cell: a tab after it unless it is the row's last
  Row,        // a table row: a line feed after it unless it is the table's last
  LineBreak,  // br
};

// Which children of a box are rendered.
enum class Children : std::uint8_t { All, OptionsAndGroups, Options, FirstSummary };

struct Box {
  Kind kind = Kind::Inline;
  Children children = Children::All;
  bool paragraph = false;       // a p element: an empty line around it
  bool hidden = false;          // visibility other than visible: adds no text, tab or line feed
  bool lays_out_items = false;  // flex or grid: its in-flow children are blocks
};

bool inline_display_none(std::string_view style) {
  std::string squeezed;
  for (char c : style) {
    if (c == ' ') continue;
    squeezed += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  }
  return squeezed.find("display:none") != std::string::npos;
}

std::string_view property(const ComputedStyle* style, std::string_view name) {
  if (style == nullptr) return {};
  const auto value = style->get(name);
  return value ? core_base::trim_ascii_whitespace(*value) : std::string_view{};
}

// The display of a table part whose computed "block" came from the
// user-agent sheet, which makes every table part a block.
std::string_view table_display(std::string_view tag) {
  if (tag == "td" || tag == "th") return "table-cell";
  if (tag == "tr") return "table-row";
  if (tag == "table") return "table";
  if (tag == "thead") return "table-header-group";
  if (tag == "tbody") return "table-row-group";
  if (tag == "tfoot") return "table-footer-group";
  if (tag == "caption") return "table-caption";
  if (tag == "col") return "table-column";
  if (tag == "colgroup") return "table-column-group";
  return {};
}

std::string_view fallback_display(std::string_view tag) {
  if (auto table = table_display(tag); !table.empty()) return table;
  if (tag == "li") return "list-item";
  if (tag == "button" || tag == "select") return "inline-block";
  return in_list(BLOCK_TAGS, tag) ? "block" : "inline";
}

// The outer display a float, an absolutely positioned box or a flex or grid
// item gets.
std::string_view blockified(std::string_view display) {
  if (display == "inline" || display == "inline-block" || display == "contents") return "block";
  if (display == "inline-table") return "table";
  if (display == "inline-flex") return "flex";
  if (display == "inline-grid") return "grid";
  return display;
}

// The box of `node`; `parent` is its parent's box (for the blockification of
// flex and grid items).
Box box_of(const core_dom::Document& doc, const ComputedStyles& styles, NodeId node, const Box& parent) {
  const core_dom::NodeData& data = doc.node(node);
  const auto* el = data.kind.element();
  if (el == nullptr) return {};
  const std::string_view tag = el->tag;
  if (in_list(BOXLESS_TAGS, tag) || doc.get_attribute(node, "hidden")) return {Kind::None};
  if (auto inline_style = doc.get_attribute(node, "style"); inline_style && inline_display_none(*inline_style))
    return {Kind::None};
  const ComputedStyle* style = style_of(styles, node);
  std::string_view display;
  if (style != nullptr) {
    display = core_base::trim_ascii_whitespace(style->display());
    if (display == "block" && !table_display(tag).empty()) display = table_display(tag);
  } else {
    display = fallback_display(tag);
  }
  if (display == "none") return {Kind::None};
  const std::string_view position = property(style, "position");
  const std::string_view floating = property(style, "float");
  const bool out_of_flow = position == "absolute" || position == "fixed" || (!floating.empty() && floating != "none");
  if (display != "contents" && (parent.lays_out_items || out_of_flow)) display = blockified(display);

  Box box;
  box.paragraph = tag == "p";
  const std::string_view visibility = property(style, "visibility");
  box.hidden = !visibility.empty() && visibility != "visible";
  box.lays_out_items = display == "flex" || display == "grid" || display == "inline-flex" || display == "inline-grid";
  const bool block_level = display == "block" || display == "list-item" || display == "table" || display == "flex" ||
                           display == "grid" || display == "flow-root" || display == "table-caption";
  if (tag == "br") box.kind = Kind::LineBreak;
  else if (in_list(REPLACED_TAGS, tag)) box.kind = block_level ? Kind::Block : Kind::Replaced;
  else if (display == "table-cell") box.kind = Kind::Cell;
  else if (display == "table-row") box.kind = Kind::Row;
  else if (block_level) box.kind = Kind::Block;
  else if (display.starts_with("inline-")) box.kind = Kind::Atomic;
  else box.kind = Kind::Inline;
  // A select is an inline box of its options, an option group a block of its
  // options and an option a block; a closed details shows its summary only.
  if (tag == "select") {
    box.kind = Kind::Inline;
    box.children = Children::OptionsAndGroups;
  } else if (tag == "optgroup") {
    box.kind = Kind::Block;
    box.children = Children::Options;
  } else if (tag == "option") {
    box.kind = Kind::Block;
  } else if (tag == "details" && !doc.get_attribute(node, "open")) {
    box.children = Children::FirstSummary;
  } else if (tag == "text" && el->ns == core_dom::NS_SVG && box.kind == Kind::Inline) {
    // An SVG text element is laid out as a block of its own (each axis label
    // of a chart on its own line, as chromium gives it).
    box.kind = Kind::Block;
  }
  return box;
}

// Whether `child` is among the rendered children of `parent` by its filter.
bool child_shown(const core_dom::Document& doc, NodeId parent, Children filter, NodeId child) {
  if (filter == Children::All) return true;
  const auto* el = doc.node(child).kind.element();
  if (filter == Children::OptionsAndGroups) return el != nullptr && (el->tag == "option" || el->tag == "optgroup");
  if (filter == Children::Options) return el != nullptr && el->tag == "option";
  for (NodeId c : doc.node(parent).children) {
    const auto* e = doc.node(c).kind.element();
    if (e != nullptr && e->tag == "summary") return c == child;
  }
  return false;
}

// The style text nodes take from their parent element (none for a parent
// that is not an element).
const ComputedStyle* parent_style(const core_dom::Document& doc, const ComputedStyles& styles, NodeId text) {
  const auto parent = doc.node(text).parent;
  return parent && doc.node(*parent).kind.is_element() ? style_of(styles, *parent) : nullptr;
}

// A digraph's title-case form: the upper-case first letter and lower-case second.
char32_t title_case_digraph(char32_t cp) {
  if (cp >= 0x01C4 && cp <= 0x01CC) return 0x01C5 + (cp - 0x01C4) / 3 * 3;
  if (cp >= 0x01F1 && cp <= 0x01F3) return 0x01F2;
  return 0;
}

// Whether a letter after `cp` continues a word (capitalize leaves it alone).
bool continues_word(char32_t cp) {
  return core_base::is_alphabetic(cp) || core_base::is_numeric(cp) || cp == '_' || cp == '\'' || cp == 0x2019 ||
         (cp >= 0x0300 && cp <= 0x036F);
}

bool collapsible_space(char32_t cp) { return cp == ' ' || cp == '\t' || cp == '\n' || cp == '\r'; }

// The walk's output: text and required line-break counts, in order.
struct Item {
  std::string text;
  int breaks = 0;  // a required line-break count, when above zero
};

class RenderedText {
 public:
  RenderedText(const core_dom::Document& doc, const ComputedStyles& styles) : doc_(doc), styles_(styles) {}

  // The text of the children of `target`. The walk starts at `from`, an
  // inclusive ancestor whose content begins a line (`from_box` its box), so
  // that the white space and capitalisation at the target's edges follow what
  // stands before and after it on the line.
  std::string run(NodeId from, const Box& from_box, NodeId target) {
    target_ = target;
    capturing_ = from == target;
    stack_.push_back({from, Step::Children, from_box});
    while (!stack_.empty() && !finished_) {
      const Entry e = stack_.back();
      stack_.pop_back();
      switch (e.step) {
        case Step::Enter: enter(e.node, e.box); break;
        case Step::Children: push_children(e.node, e.box); break;
        case Step::Leave: leave(e.node, e.box); break;
        case Step::EndCapture:
          // Done unless the target's last space waits for what follows.
          capturing_ = false;
          after_target_ = true;
          finished_ = !(pending_space_ && pending_captured_);
          break;
      }
    }
    return assemble();
  }

 private:
  enum class Step : std::uint8_t { Enter, Children, Leave, EndCapture };
  struct Entry {
    NodeId node;
    Step step;
    Box box;  // Enter: the parent's box; Children, Leave and EndCapture: the node's own
  };

  void push_children(NodeId node, const Box& box) {
    const auto& children = doc_.node(node).children;
    for (auto it = children.rbegin(); it != children.rend(); ++it)
      if (child_shown(doc_, node, box.children, *it)) stack_.push_back({*it, Step::Enter, box});
  }

  void enter(NodeId node, const Box& parent) {
    const core_dom::NodeData& data = doc_.node(node);
    if (const auto* t = data.kind.text()) {
      text(t->text, parent_style(doc_, styles_, node));
      return;
    }
    if (!data.kind.is_element()) return;
    const Box box = box_of(doc_, styles_, node, parent);
    switch (box.kind) {
      case Kind::None: return;
      case Kind::LineBreak:
        end_line();
        if (!box.hidden) put("\n");
        return;
      case Kind::Replaced:
        glyph();
        return;
      default: break;
    }
    open_box(box);
    stack_.push_back({node, Step::Leave, box});
    if (node == target_) {
      stack_.push_back({node, Step::EndCapture, box});
      capturing_ = true;
    }
    push_children(node, box);
  }

  void open_box(const Box& box) {
    switch (box.kind) {
      case Kind::Block:
        end_line();
        if (!box.hidden) put_breaks(box.paragraph ? 2 : 1);
        return;
      case Kind::Cell:
      case Kind::Row: end_line(); return;
      case Kind::Atomic:
        glyph();
        start_line();
        return;
      default:
        if (box.paragraph) {
          end_line();
          if (!box.hidden) put_breaks(2);
        }
        return;
    }
  }

  void leave(NodeId node, const Box& box) {
    switch (box.kind) {
      case Kind::Block:
        end_line();
        if (!box.hidden) put_breaks(box.paragraph ? 2 : 1);
        return;
      case Kind::Cell:
        end_line();
        if (!box.hidden && !last_cell(node)) put("\t");
        return;
      case Kind::Row:
        end_line();
        if (!box.hidden && !last_row(node)) put("\n");
        return;
      case Kind::Atomic:
        end_line();
        line_start_ = false;
        previous_ = 'x';
        return;
      default:
        if (box.paragraph) {
          end_line();
          if (!box.hidden) put_breaks(2);
        }
        return;
    }
  }

  // The box of `node` among its siblings (their parent's box decides whether
  // they are flex or grid items).
  Box sibling_box(NodeId node) {
    const auto parent = doc_.node(node).parent;
    Box parent_box;
    if (parent && doc_.node(*parent).kind.is_element()) parent_box = box_of(doc_, styles_, *parent, Box{});
    return box_of(doc_, styles_, node, parent_box);
  }

  // Whether a rendered sibling of `kind` follows `node`.
  bool later_sibling_of_kind(NodeId node, Kind kind) {
    const auto parent = doc_.node(node).parent;
    if (!parent) return false;
    bool after = false;
    for (NodeId s : doc_.node(*parent).children) {
      if (s == node) after = true;
      else if (after && doc_.node(s).kind.is_element() && sibling_box(s).kind == kind) return true;
    }
    return false;
  }

  bool last_cell(NodeId cell) { return !later_sibling_of_kind(cell, Kind::Cell); }

  // Whether no rendered row of the same table follows `row`: among its later
  // siblings, and in the row groups after its own.
  bool last_row(NodeId row) {
    if (later_sibling_of_kind(row, Kind::Row)) return false;
    const auto group = doc_.node(row).parent;
    if (!group || !doc_.node(*group).kind.is_element()) return true;
    if (!table_display(doc_.node(*group).kind.element()->tag).ends_with("-group")) return true;
    const auto table = doc_.node(*group).parent;
    if (!table) return true;
    bool after = false;
    for (NodeId s : doc_.node(*table).children) {
      if (s == *group) {
        after = true;
        continue;
      }
      if (!after || !doc_.node(s).kind.is_element()) continue;
      const Box b = sibling_box(s);
      if (b.kind == Kind::Row) return false;
      if (b.kind == Kind::None) continue;
      for (NodeId r : doc_.node(s).children)
        if (doc_.node(r).kind.is_element() && box_of(doc_, styles_, r, b).kind == Kind::Row) return false;
    }
    return true;
  }

  // A text node's data by the white-space, text-transform and visibility of
  // its parent.
  void text(std::string_view data, const ComputedStyle* style) {
    const std::string_view ws = property(style, "white-space");
    const bool keep_spaces = ws == "pre" || ws == "pre-wrap" || ws == "break-spaces";
    const bool keep_breaks = keep_spaces || ws == "pre-line";
    const std::string_view transform = property(style, "text-transform");
    const std::string_view visibility = property(style, "visibility");
    const bool visible = visibility.empty() || visibility == "visible";
    std::size_t i = 0;
    while (i < data.size() && !finished_) {
      const std::size_t start = i;
      const char32_t cp = core_base::decode_utf8_at(data, i);
      if (cp == '\n' && keep_breaks) {
        if (keep_spaces) flush_space();
        else end_line();
        if (visible) put("\n");
        start_line();
        continue;
      }
      if (collapsible_space(cp) && !keep_spaces) {
        if (!line_start_ && !pending_space_) {
          pending_space_ = true;
          pending_captured_ = capturing_;
          pending_visible_ = visible;
        }
        previous_ = ' ';
        continue;
      }
      flush_space();
      line_start_ = false;
      if (visible) put_char(data.substr(start, i - start), cp, transform);
      previous_ = cp;
    }
  }

  void put_char(std::string_view bytes, char32_t cp, std::string_view transform) {
    if (!capturing_) return;
    std::string& out = current_text();
    if (transform == "uppercase") {
      core_base::append_upper(out, cp);
    } else if (transform == "lowercase") {
      core_base::append_lower(out, cp);
    } else if (transform == "capitalize" && !continues_word(previous_) && core_base::is_alphabetic(cp)) {
      // The simple title-case mapping: a letter whose upper case is longer stays.
      if (char32_t title = title_case_digraph(cp)) {
        core_base::append_utf8(out, title);
      } else {
        std::string upper;
        core_base::append_upper(upper, cp);
        out += core_base::utf8_length(upper) == 1 ? std::string_view(upper) : bytes;
      }
    } else {
      out += bytes;
    }
  }

  // Something visible follows on the line: a collapsed space waiting before
  // it is written (by the target's text when the space is the target's).
  void flush_space() {
    if (pending_space_ && pending_captured_ && pending_visible_) current_text() += ' ';
    pending_space_ = false;
    if (after_target_) finished_ = true;
  }

  // An atomic box on the line.
  void glyph() {
    flush_space();
    line_start_ = false;
    previous_ = 'x';
  }

  void start_line() {
    line_start_ = true;
    previous_ = ' ';
  }

  // The line ends: a collapsed space waiting at its end is dropped.
  void end_line() {
    pending_space_ = false;
    start_line();
    if (after_target_) finished_ = true;
  }

  void put(std::string_view text) {
    if (capturing_) current_text() += text;
  }

  void put_breaks(int count) {
    if (!capturing_) return;
    if (!items_.empty() && items_.back().breaks > 0) items_.back().breaks = std::max(items_.back().breaks, count);
    else items_.push_back({{}, count});
  }

  std::string& current_text() {
    if (items_.empty() || items_.back().breaks > 0) items_.push_back({});
    return items_.back().text;
  }

  // Empty texts dropped, the counts at either end dropped and each run of
  // counts replaced by as many line feeds as its largest.
  std::string assemble() {
    std::string out;
    int breaks = 0;
    for (const Item& item : items_) {
      if (item.breaks > 0) {
        breaks = std::max(breaks, item.breaks);
        continue;
      }
      if (item.text.empty()) continue;
      if (!out.empty()) out.append(static_cast<std::size_t>(breaks), '\n');
      breaks = 0;
      out += item.text;
    }
    return out;
  }

  const core_dom::Document& doc_;
  const ComputedStyles& styles_;
  std::vector<Entry> stack_;
  std::vector<Item> items_;
  NodeId target_{};
  bool capturing_ = false;
  bool after_target_ = false;
  bool finished_ = false;
  bool line_start_ = true;
  bool pending_space_ = false;
  bool pending_captured_ = false;  // the waiting space is the target's
  bool pending_visible_ = true;
  char32_t previous_ = ' ';
};

}  // namespace

std::string dom_inner_text(const core_dom::Document& doc, NodeId node, const ComputedStyles& styles) {
  if (!doc.contains(node)) return {};
  if (!doc.node(node).kind.is_element()) return RenderedText(doc, styles).run(node, Box{}, node);
  // The boxes from the document down to the node: an element without one, or
  // below a box whose children are not rendered, reads as its text content.
  std::vector<NodeId> chain{node};
  while (auto parent = doc.node(chain.back()).parent) chain.push_back(*parent);
  if (chain.back() != doc.root()) return dom_text_content(doc, node);
  std::vector<Box> boxes(chain.size());
  for (std::size_t i = chain.size() - 1; i-- > 0;) {
    const Box& parent = boxes[i + 1];
    const NodeId at = chain[i];
    if (!doc.node(at).kind.is_element()) continue;
    if (!child_shown(doc, chain[i + 1], parent.children, at)) return dom_text_content(doc, node);
    boxes[i] = box_of(doc, styles, at, parent);
    if (boxes[i].kind == Kind::None) return dom_text_content(doc, node);
    if (i > 0 && (boxes[i].kind == Kind::Replaced || boxes[i].kind == Kind::LineBreak))
      return dom_text_content(doc, node);
  }
  if (boxes[0].kind == Kind::Replaced || boxes[0].kind == Kind::LineBreak) return {};
  // The walk starts at the nearest inclusive ancestor that begins a line.
  std::size_t from = 0;
  while (from + 1 < chain.size() && (boxes[from].kind == Kind::Inline)) ++from;
  return RenderedText(doc, styles).run(chain[from], boxes[from], node);
}

std::string dom_rendered_text(const core_dom::Document& doc, NodeId node) {
  if (doc.doc_id() != page_doc_id()) return dom_text_content(doc, node);
  const auto styles = page_styles(doc);
  return dom_inner_text(doc, node, *styles);
}

}  // namespace core_js::vm
