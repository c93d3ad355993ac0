#pragma once
// Steps the one-shot render, the live render and the page session share: the
// document parsed from HTML text, the fetched page's fonts and script host,
// the natural sizes of decoded images installed before layout, the pictures
// drawn from the document after layout, and the link regions of a laid-out
// page.
#include <string_view>
#include <vector>

#include "core_base/shared.h"
#include "core_dom/lib.h"
#include "core_layout/font_registry.h"
#include "core_layout/layout_box.h"
#include "core_url/url.h"
#include "engine_shot/fetch.h"
#include "engine_shot/measurer.h"
#include "engine_shot/render.h"
#include "engine_shot/resources.h"

namespace engine_shot {

// The HTML text parsed, with declarative shadow roots and autofocus applied,
// in a shared document cell.
core_base::Shared<core_dom::Document> parse_page_document(std::string_view html);

// The fetched page's web faces join the font list, then the system faces its
// style text names; the installed faces are returned.
std::vector<core_layout::WebFace> install_page_faces(FontList& fonts, FetchedPage& page);

// The script host of this thread made ready for the fetched page: viewport,
// document URL and style text, and the layout hook over its document.
void point_scripts_at(const FetchedPage& page, std::uint32_t width);

// Installs the images' sizes as the natural sizes of replaced content for the
// layouts that follow on this thread.
void install_natural_sizes(const ImageMap& images);

// install_natural_sizes, and the same sizes recorded for the layouts that the
// script layout hook runs.
void install_image_sizes(const ImageMap& images);

// populate_images, skipped for an empty map.
void populate_images_if_any(core_layout::LayoutBox& root, const ImageMap& images);

// Inline SVG pictures, then SVG pictures drawn again at their used size, into
// the laid-out boxes, each step only when it yields a picture.
void attach_svg_pictures(core_layout::LayoutBox& root, const core_dom::Document& doc, FontMeasurer& measurer);

// The laid-out links: with a base URL, each href made absolute against it
// (hrefs that do not parse are dropped); without one, as written.
std::vector<LinkRect> link_rects(const core_layout::LayoutBox& root, const core_dom::Document& doc,
                                 const core_url::Url* base);

}  // namespace engine_shot
