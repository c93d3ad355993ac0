#pragma once
// Pictures of a laid-out page that the one-shot render and the page session
// attach alike: the natural sizes of decoded images, installed before layout,
// and the SVG pictures drawn from the document after layout.
#include "core_dom/lib.h"
#include "core_layout/lib.h"
#include "engine_shot/fetch.h"
#include "engine_shot/measurer.h"

namespace engine_shot {

// Installs the images' sizes as the natural sizes of replaced content for the
// layouts that follow on this thread.
void install_natural_sizes(const ImageMap& images);

// populate_images, skipped for an empty map.
void populate_images_if_any(core_layout::LayoutBox& root, const ImageMap& images);

// Inline SVG pictures, then SVG pictures drawn again at their used size, into
// the laid-out boxes, each step only when it yields a picture.
void attach_svg_pictures(core_layout::LayoutBox& root, const core_dom::Document& doc, FontMeasurer& measurer);

}  // namespace engine_shot
