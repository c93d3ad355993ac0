// Markup insertion: innerHTML writes, the adjacent-insertion natives,
// document.write and DOMParser. Fragments are parsed into a scratch document
// and imported node by node into the page's document.
#include "core_base/text.h"
#include "core_html/parser.h"
#include "core_js/dom/core.h"
#include "core_js/dom/writes.h"
#include "core_js/host/page_state.h"

namespace core_js::vm {

namespace {

using core_dom::NodeId;
using value_access::ValueKind;


// Whether the inserted script elements may run later. HTML 13.2.6.4 (fragment
// parsing) marks the scripts of a fragment "already started", so markup put in
// through innerHTML or insertAdjacentHTML never runs; document.write keeps its
// scripts runnable.
enum class Scripts : std::uint8_t { AlreadyStarted, Runnable };

struct Parsed {
  core_dom::Document scratch;
  std::vector<NodeId> top;  // the parsed top-level nodes, in order
};

// The parse context of a target: its tag and namespace when it is an element,
// else "div" in the HTML namespace.
std::optional<Parsed> parse_for(const DocHandle& doc, NodeId target, std::string_view markup) {
  std::string context = "div";
  std::uint8_t ns = core_dom::NS_HTML;
  {
    auto d = doc.borrow();
    if (const auto* e = d->element(target)) {
      context = e->tag;
      ns = e->ns;
    }
  }
  Parsed parsed{core_html::parse_fragment(markup, context, ns), {}};
  const auto holder = core_html::fragment_root(parsed.scratch);
  if (!holder) return std::nullopt;
  parsed.top = parsed.scratch.children_of(*holder);
  return parsed;
}

// Records every script element of the subtree at `top` as already run.
void mark_scripts_started(const DocHandle& handle, const core_dom::Document& doc, NodeId top) {
  auto& ran = page_registries().RAN_SCRIPTS;
  for (NodeId node : tree_order(doc, top)) {
    const auto* e = doc.element(node);
    if (e != nullptr && e->tag == "script") ran.push_back(Value::dom(handle, node));
  }
}

// Imports the parsed nodes into the page document and links them under
// `target` before `reference` (appended when absent); the added-node list.
std::vector<Value> link_parsed(const DocHandle& doc, const Parsed& parsed, NodeId target,
                               std::optional<NodeId> reference, Scripts scripts) {
  std::vector<Value> added;
  auto d = doc.borrow_mut();
  for (NodeId source : parsed.top) {
    const NodeId copy = dom_import(*d, parsed.scratch, source);
    if (reference) (void)d->insert_before(target, copy, *reference);
    else (void)d->append_child(target, copy);
    if (scripts == Scripts::AlreadyStarted) mark_scripts_started(doc, *d, copy);
    added.push_back(Value::dom(doc, copy));
  }
  return added;
}

// The reference node of an adjacent insertion: the parsed nodes go before it,
// or at the end of the target when there is none.
std::optional<NodeId> adjacent_reference(const core_dom::Document& d, NodeId node, NodeId target,
                                         std::string_view position) {
  const auto& children = d.node(target).children;
  if (position == "afterend") {
    for (std::size_t i = 0; i < children.size(); ++i)
      if (children[i] == node) return i + 1 < children.size() ? std::optional(children[i + 1]) : std::nullopt;
    return std::nullopt;
  }
  if (position == "afterbegin") return children.empty() ? std::nullopt : std::optional(children.front());
  if (position == "beforebegin" && target != node) return node;
  return std::nullopt;
}

void insert_adjacent(const DocHandle& doc, NodeId node, std::string_view position_text, std::string_view markup,
                     Scripts scripts) {
  const std::string position = core_base::to_ascii_lower(position_text);
  NodeId target = node;
  if (position == "beforebegin" || position == "afterend") {
    auto parent = doc.borrow()->node(node).parent;
    if (parent) target = *parent;
  }
  const auto parsed = parse_for(doc, target, markup);
  if (!parsed) return;
  std::optional<NodeId> reference;
  {
    auto d = doc.borrow();
    reference = adjacent_reference(*d, node, target, position);
  }
  std::vector<Value> added = link_parsed(doc, *parsed, target, reference, scripts);
  record_child_list(doc, target, std::move(added), {});
}

// Text as markup that the parser turns back into the same text.
std::string escape_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
  return out;
}

NativeResult insert_adjacent_html(const Value& self, std::span<const Value> args) {
  if (is_dom(self)) dom_insert_adjacent_html(self.doc().handle(), self.node_id(), dom_text_arg(args, 0), dom_text_arg(args, 1));
  return Value();
}

NativeResult insert_adjacent_text(const Value& self, std::span<const Value> args) {
  if (is_dom(self))
    dom_insert_adjacent_html(self.doc().handle(), self.node_id(), dom_text_arg(args, 0), escape_text(dom_text_arg(args, 1)));
  return Value();
}

NativeResult insert_adjacent_element(const Value& self, std::span<const Value> args) {
  if (args.empty()) return Value::null();
  static constexpr std::pair<std::string_view, std::string_view> METHODS[] = {
      {"afterend", "after"}, {"beforeend", "append"}, {"afterbegin", "prepend"}, {"beforebegin", "before"}};
  const std::string position = args[0].display_string();
  const Value element = args.size() >= 2 ? args[1] : Value();
  for (const auto& [word, method] : METHODS) {
    if (word != position) continue;
    NativeResult done = insert_nodes(self, std::span<const Value>(&element, 1), method);
    if (!done) return done;
    return element;
  }
  return Value::null();
}

bool is_head(const DocHandle& doc, NodeId node) {
  const auto* e = doc.borrow()->element(node);
  return e != nullptr && e->tag == "head";
}

// Nodes the parser keeps in the head: its elements, comments and white space.
bool is_head_content(const core_dom::Document& scratch, NodeId node) {
  const auto& kind = scratch.node(node).kind;
  if (const auto* t = kind.text()) return core_base::trim_ascii_whitespace(t->text).empty();
  if (kind.comment()) return true;
  const auto* e = kind.element();
  if (e == nullptr) return false;
  static constexpr std::string_view HEAD_TAGS[] = {"base", "link", "meta", "noscript", "script", "style", "template", "title"};
  return std::find(std::begin(HEAD_TAGS), std::end(HEAD_TAGS), e->tag) != std::end(HEAD_TAGS);
}

// While a parser-inserted script runs, the written markup goes where the
// parser stands: at the end of the script's parent, before whatever the parser
// has not reached yet. The script elements it holds run once the writing
// script has finished.
bool write_at_parser(const DocHandle& doc, std::string_view text) {
  auto& r = page_registries();
  if (!r.PARSER_SCRIPT) return false;
  std::optional<NodeId> parent;
  {
    auto d = doc.borrow();
    parent = d->node(*r.PARSER_SCRIPT).parent;
    if (!parent || d->element(*parent) == nullptr) return false;
  }
  auto parsed = parse_for(doc, *parent, text);
  if (!parsed) return true;
  if (is_head(doc, *parent)) {
    // Head content stays in the head; from the first other node on, the
    // written markup opens the body.
    std::size_t keep = 0;
    while (keep < parsed->top.size() && is_head_content(parsed->scratch, parsed->top[keep])) ++keep;
    auto d = doc.borrow_mut();
    for (std::size_t i = keep; i < parsed->top.size(); ++i)
      r.WRITTEN_BODY_START.push_back(dom_import(*d, parsed->scratch, parsed->top[i]));
    parsed->top.resize(keep);
  }
  const std::size_t mark = r.PENDING_SCRIPTS.size();
  std::vector<Value> added = link_parsed(doc, *parsed, *parent, std::nullopt, Scripts::Runnable);
  record_child_list(doc, *parent, std::move(added), {});
  if (r.PENDING_SCRIPTS.size() > mark) {
    r.WRITTEN_SCRIPTS.insert(r.WRITTEN_SCRIPTS.end(), r.PENDING_SCRIPTS.begin() + static_cast<std::ptrdiff_t>(mark),
                             r.PENDING_SCRIPTS.end());
    r.PENDING_SCRIPTS.resize(mark);
  }
  return true;
}

NativeResult write_text(const Value& self, std::span<const Value> args, bool newline) {
  if (!is_dom(self)) return Value();
  std::string text;
  for (const Value& a : args) text += a.display_string();
  if (text.empty() && !newline) return Value();
  const DocHandle& doc = self.doc().handle();
  if (write_at_parser(doc, newline ? text + '\n' : text)) return Value();
  if (text.empty()) return Value();
  text += '\n';
  std::optional<NodeId> body;
  {
    auto d = doc.borrow();
    for (NodeId node : tree_order(*d, d->root())) {
      const auto* e = d->element(node);
      if (e != nullptr && e->tag == "body") {
        body = node;
        break;
      }
    }
  }
  if (body) insert_adjacent(doc, *body, "beforeend", text, Scripts::Runnable);
  return Value();
}

NativeResult write(const Value& self, std::span<const Value> args) { return write_text(self, args, false); }
NativeResult writeln(const Value& self, std::span<const Value> args) { return write_text(self, args, true); }

NativeResult parse_from_string(const Value&, std::span<const Value> args) {
  const std::string text = args.empty() ? std::string("undefined") : args[0].display_string();
  DocHandle doc = DocHandle::make(core_html::parse(text));
  const NodeId root = doc.borrow()->root();
  return Value::dom(doc, root);
}

}  // namespace

void dom_set_inner_html(const DocHandle& doc, NodeId node, std::string_view markup) {
  const auto parsed = parse_for(doc, node, markup);
  if (!parsed) return;
  doc.borrow_mut()->remove_children(node);
  std::vector<Value> added = link_parsed(doc, *parsed, node, std::nullopt, Scripts::AlreadyStarted);
  record_child_list(doc, node, std::move(added), {});
}

void dom_insert_adjacent_html(const DocHandle& doc, NodeId node, std::string_view position, std::string_view markup) {
  insert_adjacent(doc, node, position, markup, Scripts::AlreadyStarted);
}

NativeResult dom_parser_ctor(const Value&, std::span<const Value>) {
  return make_object(BorrowedPairs{{"parseFromString", Value::native(&parse_from_string)}});
}

std::span<const DomMemberRow> markup_method_rows() {
  static constexpr DomMemberRow ROWS[] = {
      {"insertAdjacentHTML", native_member<&insert_adjacent_html>},
      {"insertAdjacentText", native_member<&insert_adjacent_text>},
      {"insertAdjacentElement",
       native_member<&insert_adjacent_element>},
      {"write", native_member<&write>},
      {"writeln", native_member<&writeln>},
  };
  return ROWS;
}

}  // namespace core_js::vm
