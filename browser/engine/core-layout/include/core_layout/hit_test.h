#pragma once
// Read-only queries over a laid-out box tree: the DOM node and the link under
// a point, the rectangles of all links, and a page rectangle per DOM node with
// CSS 2D transforms applied. Coordinates are page px; no scroll offset.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core_dom/lib.h"
#include "core_layout/block.h"
#include "core_layout/layout_box.h"

namespace core_layout {

// The node of the smallest border box containing (x, y) (left/top edges in,
// right/bottom edges out); on equal areas the later box in pre-order wins.
std::optional<std::uint64_t> node_at(const LayoutBox& root, float x, float y);

// The href of the nearest "a" element with an href at or above the node under (x, y).
std::optional<std::string> link_at(const LayoutBox& root, const core_dom::Document& doc, float x, float y);

// (border box, href) of every box inside a link whose border box is wider and
// taller than 0.5 px, in pre-order.
std::vector<std::pair<Rect, std::string>> collect_links(const LayoutBox& root, const core_dom::Document& doc);

// A page rectangle for every laid-out DOM node, with 2D transforms applied;
// elements without boxes of their own get the union of their descendants'
// (through DOM_PARENTS of the last document layout).
std::unordered_map<std::uint64_t, Rect> collect_rects_styled(const LayoutBox& root, const block::StyleMap& styles);

}  // namespace core_layout
