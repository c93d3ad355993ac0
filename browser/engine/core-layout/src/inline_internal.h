#pragma once
// Word makers for atomic inline boxes, images and positioned placeholders.
#include <optional>
#include <vector>

#include "core_layout/block.h"

namespace core_layout::block::detail {

// An inline-block, inline-flex or inline-grid element: laid out as a block at
// the origin and pushed as one atomic word. `inherited_fs` is the font size the
// element's own font-size resolves against, `fs` its own font size.
void push_atomic_word(const LayoutBox& box, const ComputedStyle* style, const LayoutContext& ctx, float inherited_fs,
                      float fs, WordSink out);

// Replaced content with a natural size.
void push_image_word(const LayoutBox& box, const ComputedStyle* style, float fs, WordSink out);

// An absolutely or fixed positioned replaced child met inside inline content.
void push_positioned_placeholder(const LayoutBox& child, std::optional<std::uint64_t> inline_cb,
                                 const StyleMap& styles, const TextMeasurer& measurer, float fs,
                                 std::vector<InlineWord>& words);

}  // namespace core_layout::block::detail
