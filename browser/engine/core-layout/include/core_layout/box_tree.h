#pragma once
// Box-tree construction: turns a styled document into the LayoutBox tree that
// layout works on. Decides which nodes get boxes and of which type, wraps runs
// of inline boxes of block boxes into anonymous boxes, flattens display:contents,
// shadow roots and slots, carries the white-space mode down, makes the boxes of
// generated content (generated.h) and of replaced elements and form controls
// (replaced.h), numbers the boxes and hoists absolutely positioned boxes with
// insets out of inline content.
//
// Construction walks the document with an explicit stack: arbitrarily deep
// markup builds without deepening the call stack.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core_dom/lib.h"
#include "core_layout/layout_box.h"
#include "core_layout/style_map.h"
#include "core_layout/white_space.h"

namespace core_layout {

// Natural sizes (width, height) in px of decoded replaced content (images and
// the like) by element node, installed by the page pipeline before layout.
using IntrinsicSizes = std::unordered_map<std::size_t, std::pair<float, float>>;
// Replaces the thread's INTRINSIC_SIZES; later layouts on the thread keep using it.
void set_intrinsic_sizes(IntrinsicSizes sizes);
const IntrinsicSizes& intrinsic_sizes();

// Called at the end of every build_layout_tree with the number of boxes in the
// finished tree (box ids run from 1 to that number). The intrinsic-size module
// installs it to reset its memo tables (to count + 1 entries) and to report the
// divergences of the previous pass; without one nothing happens. Process-wide.
using BoxTreeBuiltHook = void (*)(std::size_t box_count);
void set_box_tree_built_hook(BoxTreeBuiltHook hook);

// The whole tree: a "#document" Block root with the boxes of the document
// node's children, numbered in pre-order from 1. Elements nested deeper than
// MAX_BOX_TREE_DEPTH get their boxes without the boxes of their content.
LayoutBox build_layout_tree(const core_dom::Document& doc, StyleMapRef styles);

// Elements whose content still gets boxes, counted from the document (a
// display:contents element counts as a level). Layout stops descending far
// above this (block::MAX_NEST_DEPTH levels of block layout), so deeper boxes
// would only cost memory and time: a million nested elements would otherwise
// hold a million boxes that are never laid out.
inline constexpr std::size_t MAX_BOX_TREE_DEPTH = 150'000;
// Whether a box tree built on this thread since the last call left content
// out at MAX_BOX_TREE_DEPTH; clears the flag.
bool take_box_tree_cut();

// The box of one node and its subtree, or none when the node makes no box.
std::optional<LayoutBox> build_box(const core_dom::Document& doc, core_dom::NodeId node, StyleMapRef styles,
                                   WsMode mode);

// Appends the boxes of one child node to `parent` (none, one, or several for
// display:contents) and updates the pending-space flag.
// Whether inline-level boxes become block-level (the children of a flex or
// grid container).
enum class Blockify { No, Yes };
// How children are placed in flow: white-space handling and blockification.
struct FlowRules {
  WsMode mode = WsMode::Collapse;
  Blockify blockify = Blockify::No;
};
void append_flow_child(const core_dom::Document& doc, LayoutBox& parent, core_dom::NodeId child, StyleMapRef styles,
                       FlowRules rules, bool& pending);

// Appends one box, wrapping inline boxes of a block parent into the parent's
// trailing anonymous box.
void append_child_box(LayoutBox& parent, LayoutBox child);

// The children of a node that take part in layout, after shadow-DOM flattening.
std::vector<core_dom::NodeId> flat_children(const core_dom::Document& doc, core_dom::NodeId node);

// The nearest positioned ancestor (from the node itself when `start_at_self`)
// when it is an inline-level element; none otherwise.
std::optional<std::uint64_t> inline_positioned_ancestor(const core_dom::Document& doc, core_dom::NodeId node,
                                                        StyleMapRef styles, bool start_at_self);

// Sets inline_cb = node on every descendant that has none.
void stamp_inline_cb(LayoutBox& box, std::uint64_t node);

// Moves absolutely or fixed positioned boxes with an inset out of the box's
// inline content into `out`, dropping inline boxes emptied by the move.
void hoist_anchored_abs(LayoutBox& box, StyleMapRef styles, std::vector<LayoutBox>& out);

// The tags that are block-level when the style does not decide.
bool is_block_level_tag(std::string_view tag);

// Largest colspan and rowspan that enter layout (the HTML limits).
inline constexpr std::uint64_t MAX_COLSPAN = 1000;
inline constexpr std::uint64_t MAX_ROWSPAN = 65534;
// A colspan/rowspan attribute: digits with an optional "+", 0 read as 1, values
// above `max` clamped to it; anything else (absent, negative, not a number,
// overflowing) 1.
std::uint64_t parse_cell_span(std::optional<std::string_view> value, std::uint64_t max);

}  // namespace core_layout
