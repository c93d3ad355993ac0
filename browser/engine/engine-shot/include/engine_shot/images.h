#pragma once
// Images, backgrounds and masks: the content images (img sources, lazy-load
// attributes, video posters) and the background and mask images of computed
// styles that a page asks for, their fetch and decode, and their installation
// into the image slots of the laid-out boxes. Also the page-height measure.
#include <cstdint>
#include <utility>
#include <vector>

#include "core_css/cascade.h"
#include "core_dom/lib.h"
#include "core_layout/layout_box.h"
#include "core_layout/style_map.h"
#include "core_url/url.h"
#include "engine_shot/fetch.h"

namespace engine_shot {

// (node index, resolved URL) in the order found.
using ImageRefs = std::vector<std::pair<std::uint64_t, core_url::Url>>;

// Deadlines of the content images of a page load, of backgrounds and of masks.
inline constexpr std::chrono::milliseconds IMAGES_DEADLINE{45000};
inline constexpr std::chrono::milliseconds BACKGROUNDS_DEADLINE{20000};
inline constexpr std::chrono::milliseconds MASKS_DEADLINE{10000};

namespace collect_images {
// Appends the content-image references of the subtree.
void walk(const core_dom::Document& doc, core_dom::NodeId start, const core_url::Url* base, ImageRefs& out);
// The reference text of an img: src unless a placeholder, else the lazy-load
// attributes and srcsets, else the placeholder; nothing without one.
std::optional<std::string> img_reference(const core_dom::Document& doc, core_dom::NodeId img);
}  // namespace collect_images

ImageRefs collect_bg_images(const core_css::cascade::StyleMap& styles, const core_url::Url* base);
ImageRefs collect_mask_images(const core_css::cascade::StyleMap& styles, const core_url::Url* base);

// Can a computed style of `doc` under `css` hold a url() reference at all?
// False only when neither `css`, the extra user-agent text, any attribute
// value nor any text (style elements included) holds the letters "url" in any
// case or a backslash escape: then collect_bg_images and collect_mask_images
// find nothing, and a large page need not be cascaded just to learn that.
bool may_name_style_images(const core_dom::Document& doc, std::string_view css);

// Fetched and decoded backgrounds (20 s) and masks (10 s) by node.
ImageMap fetch_bg_images_for(const core_css::cascade::StyleMap& styles, const core_url::Url* page_url,
                             const FetchContext& ctx);
ImageMap fetch_masks_for(const core_css::cascade::StyleMap& styles, const core_url::Url* page_url,
                         const FetchContext& ctx);

// Content images go only into boxes with a natural size; backgrounds and
// masks into every box of their node.
void populate_images(core_layout::LayoutBox& root, const ImageMap& images);
void populate_bg_images(core_layout::LayoutBox& root, const ImageMap& images);
void populate_masks(core_layout::LayoutBox& root, const ImageMap& images);

// The lowest margin-box bottom of the subtree; never NaN when a number exists.
// Given the styles, what a box clips (overflow other than visible, below the
// document, root and body, whose overflow is the viewport's) adds nothing.
float subtree_bottom(const core_layout::LayoutBox& box, const core_layout::StyleMap* styles = nullptr);

}  // namespace engine_shot
