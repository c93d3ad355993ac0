// SVG files and inline SVGs turned into shared RGBA images through layout's
// SVG rasteriser.
#include "engine_shot/svg_images.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "core_base/text.h"
#include "core_base/utf8.h"
#include "core_html/parser.h"
#include "core_layout/svg.h"
#include "doc_tags.h"

namespace engine_shot {
namespace {

constexpr std::uint32_t OPAQUE_BLACK = 0xff000000u;
// Counts starting positions, not bytes. A tag may begin at offsets 0 to 511, so sniff_svg reads up
// to 515 bytes to let one that begins at 511 show all four of its characters.
constexpr std::size_t SNIFF_OFFSETS = 512;

// The pixel vector is moved, not copied, into a shared buffer that is const from then on, so its
// holders can share it without one changing it under another.
core_layout::Image to_image(core_layout::svg::SvgImage raster) {
  core_layout::Image image;
  image.width = raster.width;
  image.height = raster.height;
  image.pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(raster.pixels));
  return image;
}

// The lower bound of 1 turns a zero or negative side into one pixel, and an infinite side becomes
// `max`. A NaN would pass through std::clamp unchanged; svg_size_attribute refuses it beforehand.
float clamp_side(float v, float max) { return std::clamp(v, 1.0f, max); }

// A file's SVG document: the bytes as UTF-8 text parsed as HTML.
std::optional<core_dom::Document> parse_svg_file(std::span<const std::uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // Bytes in another encoding, such as UTF-16, end here and give no image.
  if (!core_base::is_valid_utf8(text)) return std::nullopt;
  core_dom::Document doc = core_html::parse(text);
  doc.apply_declarative_shadow_dom();
  doc.apply_autofocus();
  return doc;
}

// One side: the size attribute, else the viewBox side, else the fallback.
float side_of(const core_dom::Document& doc, core_dom::NodeId svg, std::string_view name, std::optional<float> box,
              float fallback) {
  // An attribute that is present but not a plain number, such as "50%", counts as missing and
  // falls through to the viewBox. A parsed zero wins over the viewBox and is raised to 1 later by
  // clamp_side.
  if (auto v = svg_size_attribute(doc, svg, name)) return *v;
  return box.value_or(fallback);
}

// An empty pixel buffer is treated like a failed raster, so callers never store an image without
// pixels. `text` may be null, as it is for SVG files.
std::optional<core_layout::Image> raster_at(const core_dom::Document& doc, core_dom::NodeId svg, float width,
                                            float height, core_layout::canvas::CanvasText* text) {
  auto raster = core_layout::svg::rasterize_with_text(doc, svg, OPAQUE_BLACK, text, width, height);
  if (!raster || raster->pixels.empty()) return std::nullopt;
  return to_image(std::move(*raster));
}

// Each side is settled on its own: the caller's value, the svg's attribute, the viewBox, then the
// fallback. With no caller values, an svg with width="30", no height and a 60 by 20 viewBox is
// drawn at 30 by 20.
std::optional<core_layout::Image> raster_file(const core_dom::Document& doc, core_dom::NodeId svg,
                                              std::optional<float> width, std::optional<float> height,
                                              float fallback) {
  const auto box = core_layout::svg::viewbox_of(doc, svg);
  const float w = width ? *width : side_of(doc, svg, "width", box ? std::optional(box->width) : std::nullopt, fallback);
  const float h =
      height ? *height : side_of(doc, svg, "height", box ? std::optional(box->height) : std::nullopt, fallback);
  return raster_at(doc, svg, clamp_side(w, SVG_FILE_MAX_SIDE), clamp_side(h, SVG_FILE_MAX_SIDE), nullptr);
}

// A node without an element is simply no match, so the walks can pass whatever node they pop.
bool is_tag(const core_dom::Document& doc, core_dom::NodeId node, std::string_view tag) {
  const auto* el = doc.element(node);
  return el && el->tag == tag;
}

}  // namespace

// The search is case-sensitive and accepts the tag anywhere in the range, so an XML prolog or a
// comment may come before it.
bool sniff_svg(std::span<const std::uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const std::size_t at = text.substr(0, std::min(text.size(), SNIFF_OFFSETS + 3)).find("<svg");
  return at != std::string_view::npos && at < SNIFF_OFFSETS;
}

// The whole value must be one number once outer white space and a "px" ending are gone: " 24px "
// gives 24, while "", "2em", "24 px" and "+5" give nothing. Negative and infinite values are
// returned as parsed, so callers have to clamp.
std::optional<float> svg_size_attribute(const core_dom::Document& doc, core_dom::NodeId node, std::string_view name) {
  const auto value = doc.get_attribute(node, name);
  if (!value) return std::nullopt;
  std::string_view v = core_base::trim_white_space(*value);
  while (v.ends_with("px")) v.remove_suffix(2);
  float out = 0;
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
  if (v.empty() || ec != std::errc() || end != v.data() + v.size() || std::isnan(out)) return std::nullopt;
  return out;
}

// Depth-first search that includes `start` itself. The explicit stack keeps deep documents from
// using up the call stack, and a start index beyond the document gives nothing.
std::optional<core_dom::NodeId> find_first_tag(const core_dom::Document& doc, core_dom::NodeId start) {
  if (start.index >= doc.size()) return std::nullopt;
  std::vector<core_dom::NodeId> stack{start};
  while (!stack.empty()) {
    const core_dom::NodeId n = stack.back();
    stack.pop_back();
    if (is_tag(doc, n, "svg")) return n;
    const auto& children = doc.node(n).children;
    // Pushed in reverse so that the first child is popped first; the svg returned is then the
    // first in document order.
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  }
  return std::nullopt;
}

// No img element is at hand here, so the size comes from the file alone, with 64 for a side that
// neither the attributes nor the viewBox give.
std::optional<core_layout::Image> rasterize_svg_bytes(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 4 || !sniff_svg(bytes)) return std::nullopt;
  auto doc = parse_svg_file(bytes);
  if (!doc) return std::nullopt;
  const auto svg = find_first_tag(*doc, doc->root());
  if (!svg) return std::nullopt;
  return raster_file(*doc, *svg, std::nullopt, std::nullopt, 64.0f);
}

// A path ending in ".svg" is enough to skip the sniff, so such a file may have its tag beyond the
// sniffed range. The width and height of the `img` element win over the file's own.
std::optional<core_layout::Image> rasterize_svg_image(const core_dom::Document& page, core_dom::NodeId img,
                                                      const core_url::Url& url, std::span<const std::uint8_t> bytes) {
  if (!url.pathname().ends_with(".svg") && (bytes.size() < 4 || !sniff_svg(bytes))) return std::nullopt;
  auto doc = parse_svg_file(bytes);
  if (!doc) return std::nullopt;
  const auto svg = find_first_tag(*doc, doc->root());
  if (!svg) return std::nullopt;
  return raster_file(*doc, *svg, svg_size_attribute(page, img, "width"), svg_size_attribute(page, img, "height"),
                     100.0f);
}

namespace collect_inline_svg_images {

// Only the existence of a match counts, so the children are pushed in plain order, unlike in the
// other walks.
bool has_text(const core_dom::Document& doc, core_dom::NodeId node) {
  std::vector<core_dom::NodeId> stack{node};
  while (!stack.empty()) {
    const core_dom::NodeId n = stack.back();
    stack.pop_back();
    if (is_tag(doc, n, "text") || is_tag(doc, n, "tspan")) return true;
    for (core_dom::NodeId c : doc.node(n).children) stack.push_back(c);
  }
  return false;
}

void walk(const core_dom::Document& doc, core_dom::NodeId start, core_layout::canvas::CanvasText& text,
          ImageMap& images) {
  if (!document_may_have_tag(doc, {"svg"})) return;
  std::vector<core_dom::NodeId> stack{start};
  while (!stack.empty()) {
    const core_dom::NodeId n = stack.back();
    stack.pop_back();
    // Both ways out of this branch skip the children, so an svg nested in another never gets an
    // image of its own. An svg without text gets no entry in `images`.
    if (is_tag(doc, n, "svg")) {
      if (!has_text(doc, n)) continue;
      const auto box = core_layout::svg::viewbox_of(doc, n);
      const float w = side_of(doc, n, "width", box ? std::optional(box->width) : std::nullopt, 100.0f);
      const float h = side_of(doc, n, "height", box ? std::optional(box->height) : std::nullopt, 100.0f);
      if (auto image = raster_at(doc, n, clamp_side(w, SVG_INLINE_MAX_SIDE), clamp_side(h, SVG_INLINE_MAX_SIDE), &text)) {
        images[n.index] = std::move(*image);
      }
      continue;
    }
    const auto& children = doc.node(n).children;
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  }
}

}  // namespace collect_inline_svg_images

namespace reraster_svgs_at_used_size {

// Runs on a finished layout, since it compares each svg box's used size with the pixel size of the
// image it already carries.
void walk(const core_layout::LayoutBox& root, const core_dom::Document& doc, core_layout::canvas::CanvasText& text,
          ImageMap& images) {
  // One side outgrowing its image is enough: a 100 pixel wide image is redrawn for a box 126 wide,
  // but not for one 125 wide.
  constexpr float GROWTH = 1.25f;
  std::vector<const core_layout::LayoutBox*> stack{&root};
  while (!stack.empty()) {
    const core_layout::LayoutBox* box = stack.back();
    stack.pop_back();
    if (box->tag == "svg" && box->node && box->image) {
      const float w = box->rect.width;
      const float h = box->rect.height;
      const auto& image = *box->image;
      if (w >= 1.0f && h >= 1.0f &&
          (w > GROWTH * static_cast<float>(image.width) || h > GROWTH * static_cast<float>(image.height))) {
        const core_dom::NodeId node(static_cast<std::size_t>(*box->node));
        // Only the upper limit is applied, because the test above has already ensured both sides
        // are at least 1. If the new raster fails, the entry in `images` stays as it was.
        if (auto again = raster_at(doc, node, std::min(w, SVG_INLINE_MAX_SIDE), std::min(h, SVG_INLINE_MAX_SIDE), &text)) {
          images[*box->node] = std::move(*again);
        }
      }
    }
    for (auto it = box->children.rbegin(); it != box->children.rend(); ++it) stack.push_back(&*it);
  }
}

}  // namespace reraster_svgs_at_used_size

}  // namespace engine_shot
