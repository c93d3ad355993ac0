#pragma once
// What the flex pass (flex.cpp) and its driver (flex_driver.cpp) share: the
// properties of one item read from its style once per container layout, and
// the per-item measures the flex pass asks its caller for.
//
// A container lays its items out in one or two flex passes and measures them
// before; reading every property through the style's name lookup at each use
// made those lookups the larger part of a flex layout.
#include <cstddef>
#include <limits>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core_css/computed_style.h"
#include "core_layout/block.h"
#include "core_layout/layout_box.h"

namespace core_layout::flex::detail {

// Box sides as indices into ItemStyle's side arrays.
enum Side : std::size_t { TOP = 0, RIGHT = 1, BOTTOM = 2, LEFT = 3 };

// One item's properties as stored (untrimmed), or none; all none for an item
// without a style.
struct ItemStyle {
  const core_css::cascade::ComputedStyle* style = nullptr;
  using Value = std::optional<std::string_view>;
  Value flex, flex_grow, flex_shrink, flex_basis;
  Value width, height, min_width, min_height, max_width, max_height, aspect_ratio;
  Value box_sizing, align_self, order, font_size;
  Value margin, padding;                       // the shorthands
  Value margin_side[4], padding_side[4];       // the longhands, by Side
  Value border_width_side[4];                  // "border-<side>-width", by Side
};

// The first item of a container whose style holds a given property table.
// Items with one shared table have the same property values, so whatever is
// read or resolved from those values alone is done once per table.
class TableIndex {
 public:
  // The index recorded for `style`'s table, or none after recording `index` for it.
  const std::size_t* find_or_add(const core_css::cascade::ComputedStyle* style, std::size_t index) {
    const void* table = &style->props.table();
    if (table == last_table_) return &last_index_;
    auto [it, fresh] = first_.try_emplace(table, index);
    last_table_ = table;
    last_index_ = it->second;
    return fresh ? nullptr : &last_index_;
  }

 private:
  std::unordered_map<const void*, std::size_t> first_;
  const void* last_table_ = nullptr;
  std::size_t last_index_ = 0;
};

// The properties of every child of `container`, in child order.
std::vector<ItemStyle> item_styles(const LayoutBox& container, const block::StyleMap& styles);

// The per-item measures of the flex pass. `basis` and `min_content` may be
// measured only when asked: the flex pass asks for a basis only when neither
// a flex basis nor a main size gives the hypothetical size, and for a
// min-content size only for the items of a line that shrinks.
class ItemMeasures {
 public:
  virtual ~ItemMeasures() = default;
  // The item's content-based main size with its main extras.
  virtual float basis(std::size_t i) = 0;
  // The item's min-content main size with its main extras (at most its basis).
  virtual float min_content(std::size_t i) = 0;
  // Margins, paddings and borders of the item on the main axis.
  virtual float extras(std::size_t i) = 0;
  // The item's cross size from its content.
  virtual float cross(std::size_t i) = 0;
};

// One item as the flex pass resolves it from its properties and measures.
struct Item {
  float grow = 0.0f;
  float shrink = 1.0f;
  float hyp = 0.0f;
  float min = 0.0f;
  float max = std::numeric_limits<float>::infinity();
  float cross = 0.0f;
  bool cross_given = false;
  bool cross_bare = false;  // `cross` is the content cross size alone (an item without a style)
  float cross_pad = 0.0f;   // else the cross paddings added to it, when not given
  float cross_deduct = 0.0f;
  float main_pb = 0.0f;
  std::string_view align;
  bool auto_start = false;
  bool auto_end = false;
  float target = 0.0f;
};

// The resolved items of a container's first flex pass. A second pass over the
// same container size differs only in the items' content cross sizes, so it
// takes the items from here and sets those alone.
struct ItemMemo {
  bool valid = false;
  float main = 0.0f, cross = 0.0f;  // the container's main and cross sizes of that pass
  std::vector<Item> items;
};

// The flex pass of layout_flex over the items' read properties (`items` in
// child order, one per child). With `memo`, a pass over the container size
// of the memo's pass reuses its items, and another pass fills it.
void layout_flex_items(LayoutBox& container, const block::StyleMap& styles, const std::vector<ItemStyle>& items,
                       ItemMeasures& measures, ItemMemo* memo);

}  // namespace core_layout::flex::detail
