// Out-of-flow children of inline-content boxes: the positioning module takes
// out the positioned children that have an inset and places them once the
// box's height is final. (Block flow uses positioned::FlowScope directly.)
#include "block_internal.h"
#include "core_layout/positioned.h"

namespace core_layout::block::detail {

std::vector<LayoutBox> take_inset_positioned(LayoutBox& box, const StyleMap& styles) {
  return positioned::take_inset_positioned(box, styles);
}

void place_out_of_flow_children(LayoutBox& box, std::vector<LayoutBox> children, const Frame& f) {
  positioned::place_out_of_flow_children(box, children, f.styles, f.measurer, f.used_font_size);
}

}  // namespace core_layout::block::detail
