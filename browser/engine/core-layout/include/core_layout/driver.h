#pragma once
// The layout driver, the entry of the layout library: cascade, box-tree
// construction and layout of a whole document, with the container-query
// second pass, the per-thread state every layout needs, and the statistics line.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core_dom/lib.h"
#include "core_layout/box_tree.h"
#include "core_layout/layout_box.h"
#include "core_layout/style_map.h"

namespace core_layout {

struct StyledLayout {
  StyleMap styles;
  LayoutBox root;
};

// Cascade and layout of a document at viewport width `width` (CSS px). When the
// author CSS contains "@container" and a size container exists, the container
// sizes are installed and cascade and layout run once more.
StyledLayout cascade_and_layout(const core_dom::Document& doc, std::string_view css, const TextMeasurer& measurer,
                                float width);

// cascade_and_layout keeping only the root box.
LayoutBox layout_document_with(const core_dom::Document& doc, std::string_view css, const TextMeasurer& measurer,
                               float width);

// Layout of a document whose styles are already computed.
LayoutBox layout_document_styled(const core_dom::Document& doc, const StyleMap& styles, const TextMeasurer& measurer,
                                 float width);

// Puts this thread's layout state back as a new thread has it: viewport
// (800, 600), root font size 16, no pending one-shot sizes, empty float lists,
// containing blocks, memos and work counters. Test fixtures and tools call it
// so that nothing one layout leaves behind changes the next.
void reset_layout_state();

// set_intrinsic_sizes (box_tree.h) installs the natural sizes of decoded
// replaced content before cascade_and_layout; later layouts keep using them.

// The content-box size of every box whose element is a size container
// ("container-type" size or inline-size, or the "container" shorthand's type).
using ContainerSizeMap = std::unordered_map<std::size_t, std::pair<float, float>>;
void collect_container_sizes(const LayoutBox& box, const StyleMap& styles, ContainerSizeMap& out);

}  // namespace core_layout
