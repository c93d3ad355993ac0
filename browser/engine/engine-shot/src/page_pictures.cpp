// Pictures shared by the one-shot render and the page session.
#include "page_pictures.h"

#include "core_layout/box_tree.h"
#include "engine_shot/images.h"
#include "engine_shot/svg_images.h"

namespace engine_shot {

// Must run before the layout that needs the sizes. Each node id maps to its picture's width and
// height as floats, so 300 by 150 becomes {300.0f, 150.0f}. An empty map still reaches the setter,
// as an empty table.
void install_natural_sizes(const ImageMap& images) {
  core_layout::IntrinsicSizes sizes;
  for (const auto& [node, image] : images) {
    sizes[node] = {static_cast<float>(image.width), static_cast<float>(image.height)};
  }
  core_layout::set_intrinsic_sizes(std::move(sizes));
}

void populate_images_if_any(core_layout::LayoutBox& root, const ImageMap& images) {
  if (!images.empty()) populate_images(root, images);
}

void attach_svg_pictures(core_layout::LayoutBox& root, const core_dom::Document& doc, FontMeasurer& measurer) {
  ImageMap inline_svgs;
  collect_inline_svg_images::walk(doc, doc.root(), measurer, inline_svgs);
  populate_images_if_any(root, inline_svgs);
  // A second map keeps this pass apart from the first, so only redrawn pictures are populated
  // again. The walk reads the laid-out boxes, so it needs a finished layout.
  ImageMap rerastered;
  reraster_svgs_at_used_size::walk(root, doc, measurer, rerastered);
  populate_images_if_any(root, rerastered);
}

}  // namespace engine_shot
