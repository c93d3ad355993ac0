#pragma once
// One-shot render of HTML text: the page's inline scripts run once, the page
// is laid out with the caller's fonts, every image the page carries inline
// (data: URLs, inline SVG, canvas drawings) is painted, and the page comes
// back as one RGBA frame as tall as its content (within fixed limits). The
// document has no URL: external scripts are never collected and nothing
// touches the network.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core_dom/lib.h"
#include "core_layout/layout_box.h"
#include "core_layout/style_map.h"
#include "core_paint/raster.h"
#include "core_url/url.h"
#include "engine_shot/fetch.h"

namespace engine_shot {

// Frame heights of a one-shot render.
inline constexpr std::uint32_t RENDER_MIN_HEIGHT = 64;
inline constexpr std::uint32_t RENDER_MAX_HEIGHT = 20000;
// Space left below the content.
inline constexpr std::uint32_t RENDER_BOTTOM_MARGIN = 16;

// The bottom edge of laid-out content, which sizes a whole-page frame: the
// box tree's lowest margin-box bottom, 0 when it is negative or not a number;
// given the styles, content that overflow clips does not count.
float content_bottom(const core_layout::LayoutBox& root, const core_layout::StyleMap* styles = nullptr);

// The frame height for content ending at `bottom`: the bottom rounded up (a
// negative or non-number bottom counts as 0) plus 16, within 64..max_height.
std::uint32_t render_height(float bottom, std::uint32_t max_height = RENDER_MAX_HEIGHT);

// The HTML text rendered at `width` with the font files (slot order), `css`
// put after the document's own style text. Fails with "no parsable fonts"
// when no font file parses; nothing in the page makes it fail.
std::expected<core_paint::raster::Framebuffer, std::string> render_with_fonts_opt(
    std::string_view html, std::string_view css, std::uint32_t width,
    std::span<const std::vector<std::uint8_t>> fonts);
// The shell's one-shot paint of HTML text: render_with_fonts_opt unchanged.
std::expected<core_paint::raster::Framebuffer, std::string> render_with_fonts(
    std::string_view html, std::string_view css, std::uint32_t width,
    std::span<const std::vector<std::uint8_t>> fonts);

// A link's hit rectangle in page pixels and its target as an absolute URL
// (as written when the page has no base URL).
struct LinkRect {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  std::string href;
  bool operator==(const LinkRect&) const = default;
};

// A page given by URL rendered at `width` as one frame as tall as the page
// (within 64..20,000 px), with its link regions. With more than three font
// files the last is a fallback parsed only when the page's text needs it.
// Fails with the resource stage's error or "no parsable fonts".
std::expected<std::pair<core_paint::raster::Framebuffer, std::vector<LinkRect>>, std::string>
render_live_with_links(std::string_view url, std::uint32_t width, std::vector<std::vector<std::uint8_t>> fonts);

// The same live render with the layout the frame was painted from (the box
// tree and its computed styles) and the number of nodes of the document.
struct LiveRender {
  core_paint::raster::Framebuffer frame;
  std::vector<LinkRect> links;
  core_layout::LayoutBox root;
  core_layout::StyleMap styles;
  std::size_t node_count = 0;
};
std::expected<LiveRender, std::string> render_live_laid_out(std::string_view url, std::uint32_t width,
                                                            std::vector<std::vector<std::uint8_t>> fonts);

// FNV-1a, 64 bits, of bytes (a frame's RGBA pixels).
std::uint64_t fnv1a_64(std::span<const std::uint8_t> bytes);

// An element's image from fetched bytes: decoded as a still image, else
// rasterised as the element's SVG image; nothing when neither works.
std::optional<core_layout::Image> decode_element_image(const core_dom::Document& doc, core_dom::NodeId node,
                                                      const core_url::Url& url, const Bytes& bytes);

// The bytes of a data: URL, through the sub-resource fetch with a fresh
// cookie jar and cache and no referrer; nothing for any other URL.
std::optional<Bytes> fetch_data_url(const core_url::Url& url);

}  // namespace engine_shot
