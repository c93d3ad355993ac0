#pragma once
// Out-of-flow positioning: containing blocks of absolutely and fixed
// positioned boxes (ABS_CB, FIXED_CB, INLINE_CB_RECTS in block.h), their
// placement at the static position inside block flow with the deferred
// fix-ups of percentage tops and bottom anchoring, and the take-out and
// placement used by flex, grid and inline-content containers.
#include <cstddef>
#include <optional>
#include <vector>

#include "core_css/computed_style.h"
#include "core_layout/block.h"
#include "core_layout/layout_box.h"

namespace core_layout::positioned {

using block::StyleMap;
using core_css::cascade::ComputedStyle;

// "position" is relative, absolute, fixed or sticky.
bool is_positioned(const ComputedStyle* style);
// A style that makes the box the containing block of fixed descendants
// (transforms, filters, perspective, will-change, contain).
bool establishes_fixed_cb(const ComputedStyle* style);
// The box's padding box as a containing block; height 0 without a definite height.
Rect padding_box_cb(const LayoutBox& box, std::optional<float> definite_height);

// The containing-block set-up of one block-flow pass of a box with a style.
// Construction saves ABS_CB and FIXED_CB and installs the box's own; `place`
// handles each absolutely or fixed positioned child met in the child loop;
// `finish` runs the deferred fix-ups once the children are done and restores
// the slots (the destructor restores them too if `finish` never ran).
class FlowScope {
 public:
  FlowScope(const LayoutBox& box, const ComputedStyle* style, std::optional<float> definite_height);
  ~FlowScope();
  FlowScope(const FlowScope&) = delete;
  FlowScope& operator=(const FlowScope&) = delete;

  // Lays out `container.children[index]` against its containing block at the
  // flow's `cursor` (its static position); the cursor does not move.
  void place(LayoutBox& container, std::size_t index, const StyleMap& styles, const TextMeasurer& measurer,
             float used_font_size, float cursor);
  // Moves children recorded with a percentage top or a bottom inset once the
  // container's content height is known (`cb_height`: the container's own
  // containing-block height; `cursor`: where the flow ended).
  void finish(LayoutBox& container, const StyleMap& styles, float used_font_size, std::optional<float> cb_height,
              float cursor);

 private:
  struct Deferred {
    std::size_t index;
    bool percent;  // percentage top (value = fraction) or bottom inset (value = px)
    float value;
  };
  Rect saved_abs_;
  std::optional<Rect> saved_fixed_;
  const ComputedStyle* style_;
  std::optional<float> definite_height_;
  std::vector<Deferred> deferred_;
  bool restored_ = false;
};

// Moves every child positioned absolute or fixed to the end of `out`.
void take_out_of_flow_children(std::vector<LayoutBox>& out, LayoutBox& box, const StyleMap& styles);
// Inline-content boxes: takes out only the absolute or fixed children that
// have an inset (left, right, top or bottom other than auto).
std::vector<LayoutBox> take_inset_positioned(LayoutBox& box, const StyleMap& styles);
// Places the set-aside children against their containing blocks once the
// container's height is final and appends them after its in-flow children.
void place_out_of_flow_children(LayoutBox& box, std::vector<LayoutBox>& out, const StyleMap& styles,
                                const TextMeasurer& measurer, float used_font_size);

}  // namespace core_layout::positioned
