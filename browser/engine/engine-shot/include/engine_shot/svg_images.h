#pragma once
// SVG images: SVG files (img sources, backgrounds, masks) rasterised at the
// size their attributes, viewBox or the img give; inline svg elements that hold
// text drawn again with the page's fonts; and pictures that layout shows more
// than a quarter larger than their raster drawn again at the used size.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core_dom/lib.h"
#include "core_layout/canvas.h"
#include "core_layout/layout_box.h"
#include "core_url/url.h"
#include "engine_shot/fetch.h"

namespace engine_shot {

// Largest side of a rasterised SVG file, and of an inline or re-rasterised one.
inline constexpr float SVG_FILE_MAX_SIDE = 1024.0f;
inline constexpr float SVG_INLINE_MAX_SIDE = 2048.0f;

// Whether "<svg" starts at one of the first 512 byte offsets.
bool sniff_svg(std::span<const std::uint8_t> bytes);

// A size attribute: trimmed, every trailing "px" removed, read as a number;
// nothing when it does not read as one ("50%").
std::optional<float> svg_size_attribute(const core_dom::Document& doc, core_dom::NodeId node, std::string_view name);

// The first svg element of the subtree, the start node included.
std::optional<core_dom::NodeId> find_first_tag(const core_dom::Document& doc, core_dom::NodeId start);

// An SVG file (background, mask) rasterised at its own size, else 64 x 64.
std::optional<core_layout::Image> rasterize_svg_bytes(std::span<const std::uint8_t> bytes);

// An img's SVG file, at the img's own size first, else the file's, else 100.
std::optional<core_layout::Image> rasterize_svg_image(const core_dom::Document& page, core_dom::NodeId img,
                                                      const core_url::Url& url, std::span<const std::uint8_t> bytes);

namespace collect_inline_svg_images {
// Rasterises every svg element of the subtree that holds text with the text
// renderer, storing it under its node.
void walk(const core_dom::Document& doc, core_dom::NodeId start, core_layout::canvas::CanvasText& text,
          ImageMap& images);
// Whether the subtree holds a text or tspan element.
bool has_text(const core_dom::Document& doc, core_dom::NodeId node);
}  // namespace collect_inline_svg_images

namespace reraster_svgs_at_used_size {
// Rasterises again, at the used size, every svg box shown more than 1.25
// times larger than its content image.
void walk(const core_layout::LayoutBox& root, const core_dom::Document& doc, core_layout::canvas::CanvasText& text,
          ImageMap& images);
}  // namespace reraster_svgs_at_used_size

}  // namespace engine_shot
