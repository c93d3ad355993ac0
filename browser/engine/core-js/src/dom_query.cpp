// Selector queries over a document: list matching, the descendant walk and the
// id lookup.
#include "core_css/selectors.h"
#include "core_js/dom_core.h"

namespace core_js::vm {

// True as soon as one comma-separated piece matches; text, comments and other non-elements never
// do.
bool matches_selector_list(const core_dom::Document& doc, core_dom::NodeId node, std::string_view selectors) {
  if (doc.element(node) == nullptr) return false;
  std::size_t start = 0;
  // With "a,b" the pieces start at 0 and 2. The last search finds no comma, so the end is clamped
  // to 3 and start becomes 4, which ends the loop.
  while (start <= selectors.size()) {
    const std::size_t comma = std::min(selectors.find(',', start), selectors.size());
    const std::string_view piece = selectors.substr(start, comma - start);
    if (!piece.empty() && core_css::cascade::matches(doc, node.index, piece)) return true;
    start = comma + 1;
  }
  return false;
}

std::vector<core_dom::NodeId> dom_query_all(const core_dom::Document& doc, core_dom::NodeId scope,
                                            std::string_view selectors) {
  std::vector<core_dom::NodeId> out;
  if (!doc.contains(scope)) return out;
  // The scope node itself is never a result, only nodes visited below it.
  for (core_dom::NodeId node : tree_order(doc, scope))
    if (node != scope && matches_selector_list(doc, node, selectors)) out.push_back(node);
  return out;
}

std::optional<core_dom::NodeId> dom_find_by_id(const core_dom::Document& doc, core_dom::NodeId node,
                                               std::string_view id) {
  if (!doc.contains(node)) return std::nullopt;
  // Unlike dom_query_all, the starting node can be the answer. With duplicate ids the first in
  // tree order wins.
  for (core_dom::NodeId n : tree_order(doc, node)) {
    auto value = doc.get_attribute(n, "id");
    if (doc.element(n) != nullptr && value && *value == id) return n;
  }
  return std::nullopt;
}

}  // namespace core_js::vm
