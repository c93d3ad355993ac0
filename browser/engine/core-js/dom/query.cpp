// Selector queries over a document: the selector-list split, list matching,
// the descendant walks and the id lookup. Every walk keeps its own stack.
#include <algorithm>

#include "core_base/text.h"
#include "core_css/selectors.h"
#include "core_js/dom/core.h"

namespace core_js::vm {

namespace {

using core_dom::NodeId;

// Pushes the children of `node` so that the first child is popped first.
void push_children(const core_dom::Document& doc, NodeId node, std::vector<NodeId>& stack) {
  // Reverse order matters because the stack pops from its back. For A with children B and C, where
  // B has child D, the stack goes [C, B], then [C, D], so the visits run B, D, C.
  const auto& children = doc.node(node).children;
  for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
}

// Calls `visit` for `from` (when `include_self`) and every node below it in
// document order, fragments (template contents) included, shadow roots not;
// stops when `visit` returns true.
template <typename F>
void walk_below(const core_dom::Document& doc, NodeId from, bool include_self, F&& visit) {
  // A node the document doesn't hold ends the walk before any visit, so the queries below return
  // an empty result for it.
  if (!doc.contains(from)) return;
  std::vector<NodeId> stack;
  if (include_self) stack.push_back(from);
  else push_children(doc, from, stack);
  while (!stack.empty()) {
    const NodeId node = stack.back();
    stack.pop_back();
    if (visit(node)) return;
    // Children are pushed only after the visit declined to stop, which keeps parents ahead of
    // their descendants and spares the work once a match ends the walk.
    push_children(doc, node, stack);
  }
}

// A selector list split and parsed once, then tested against many elements.
class SelectorList {
 public:
  // Blank pieces are dropped, so an empty list matches nothing. Only a piece that is exactly "*"
  // takes the shortcut; something like "div > *" still goes to the parser.
  explicit SelectorList(std::string_view text) {
    for (std::string_view piece : split_selector_list(text)) {
      piece = core_base::trim_white_space(piece);
      if (piece.empty()) continue;
      if (piece == "*") any_ = true;
      else parsed_.push_back(core_css::cascade::parse_selector(piece));
    }
  }

  bool matches(const core_dom::Document& doc, NodeId node) const {
    // This test has to come before `any_`, otherwise "*" would also match text nodes, comments and
    // the document node.
    if (doc.element(node) == nullptr) return false;
    if (any_) return true;
    for (const auto& selector : parsed_)
      if (core_css::cascade::matches_parsed(doc, node.index, *selector)) return true;
    return false;
  }

 private:
  bool any_ = false;  // a "*" piece: every element matches
  std::vector<core_css::cascade::ParsedSelectorRef> parsed_;
};

}  // namespace

// Cuts at commas outside quotes, parentheses and square brackets. For "a, :is(b, c)" the first
// comma yields "a" and sets `start` to 2; the second is met with `parens` at 1 and skipped,
// leaving " :is(b, c)" as the last piece. Pieces are untrimmed views into `text`, which must
// outlive them.
std::vector<std::string_view> split_selector_list(std::string_view text) {
  std::vector<std::string_view> pieces;
  char quote = 0;
  long parens = 0, brackets = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote != 0) {
      // Only the character that opened the string closes it, so an apostrophe inside double quotes
      // is plain content, as are brackets and commas there.
      if (c == quote) quote = 0;
      continue;
    }
    switch (c) {
      case '"':
      case '\'': quote = c; break;
      case '(': ++parens; break;
      case ')': --parens; break;
      case '[': ++brackets; break;
      case ']': --brackets; break;
      case ',':
        if (parens == 0 && brackets == 0) {
          pieces.push_back(text.substr(start, i - start));
          start = i + 1;
        }
        break;
      default: break;
    }
  }
  // `start` is at most `text.size()`, even after a trailing comma, so `substr` cannot throw here.
  const std::string_view last = text.substr(start);
  // A blank tail after a comma is dropped, so "a," gives one piece, but a text without a
  // separating comma gives one piece even when empty. Blank pieces between commas are kept for the
  // caller to skip.
  if (pieces.empty() || !core_base::trim_white_space(last).empty()) pieces.push_back(last);
  return pieces;
}

bool matches_selector_list(const core_dom::Document& doc, NodeId node, std::string_view selectors) {
  return SelectorList(selectors).matches(doc, node);
}

std::vector<NodeId> dom_query_all(const core_dom::Document& doc, NodeId scope, std::string_view selectors) {
  std::vector<NodeId> out;
  const SelectorList list(selectors);
  // The scope node itself is not a candidate, and the visitor returns false throughout so that the
  // whole subtree is covered.
  walk_below(doc, scope, false, [&](NodeId node) {
    if (list.matches(doc, node)) out.push_back(node);
    return false;
  });
  return out;
}

namespace dom_query {
std::optional<NodeId> walk(const core_dom::Document& doc, NodeId node, std::string_view selectors) {
  std::optional<NodeId> found;
  const SelectorList list(selectors);
  // Unlike `dom_query_all`, this tests the starting node too, and it stops at the first match in
  // document order.
  walk_below(doc, node, true, [&](NodeId n) {
    if (list.matches(doc, n)) found = n;
    return found.has_value();
  });
  return found;
}
}  // namespace dom_query

std::optional<NodeId> dom_find_by_id(const core_dom::Document& doc, NodeId node, std::string_view id) {
  std::optional<NodeId> found;
  walk_below(doc, node, true, [&](NodeId n) {
    if (doc.element(n) == nullptr) return false;
    auto value = doc.get_attribute(n, "id");
    if (value && *value == id) found = n;
    return found.has_value();
  });
  return found;
}

std::vector<NodeId> dom_find_by_name(const core_dom::Document& doc, NodeId node, std::string_view name) {
  std::vector<NodeId> out;
  walk_below(doc, node, true, [&](NodeId n) {
    if (doc.element(n) == nullptr) return false;
    auto value = doc.get_attribute(n, "name");
    if (value && *value == name) out.push_back(n);
    return false;
  });
  return out;
}

std::vector<NodeId> dom_find_by_classes(const core_dom::Document& doc, NodeId scope,
                                        std::span<const std::string> classes) {
  std::vector<NodeId> out;
  // Without this return, `all_of` over an empty list would be true and every element would match.
  if (classes.empty()) return out;
  walk_below(doc, scope, false, [&](NodeId n) {
    if (doc.element(n) == nullptr) return false;
    const std::vector<std::string> tokens = class_set(doc, n);
    // Each wanted class must be among the element's tokens; their order and any further tokens
    // don't matter.
    const bool all = std::all_of(classes.begin(), classes.end(), [&](const std::string& wanted) {
      return std::find(tokens.begin(), tokens.end(), wanted) != tokens.end();
    });
    if (all) out.push_back(n);
    return false;
  });
  return out;
}

}  // namespace core_js::vm
