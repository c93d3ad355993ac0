#pragma once
// Replaced elements and form controls during box construction: natural sizes,
// the `replaced` descriptor (alt text, "svg", "video", or a widget descriptor
// that begins with the byte 0x01; fractions written with four decimals, as in
// "0.2500"), generated text children, and the raster of inline SVG.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core_css/computed_style.h"
#include "core_dom/lib.h"
#include "core_layout/layout_box.h"
#include "core_layout/style_map.h"

namespace core_layout {

// ---- the inline-SVG renderer, reached through a replaceable hook ----
struct SvgViewBox {
  float min_x = 0.0f;
  float min_y = 0.0f;
  float width = 0.0f;
  float height = 0.0f;
};

// Box construction reaches the SVG renderer only through these two function
// pointers. The defaults call the library's own renderer (svg.h: viewbox_of,
// and rasterize_with_text with SVG_VARS set to `vars` for the duration of the
// call); a caller may install others (for instance tests that count calls).
struct InlineSvgHooks {
  // The element's view box: four numbers with positive width and height.
  std::optional<SvgViewBox> (*viewbox)(const core_dom::Document& doc, core_dom::NodeId node) = nullptr;
  // The element rasterised at (width, height) px with `color` as currentcolor
  // and `vars` (possibly null) as the custom properties in effect.
  std::optional<Image> (*rasterize)(const core_dom::Document& doc, core_dom::NodeId node, std::uint32_t color,
                                    float width, float height,
                                    const core_css::cascade::VarSetRef& vars) = nullptr;
};
// Process-wide. A null member falls back to the default for that member.
void set_inline_svg_hooks(InlineSvgHooks hooks);
InlineSvgHooks inline_svg_hooks();
InlineSvgHooks default_inline_svg_hooks();

// The tags handled here.
bool is_replaced_tag(std::string_view tag);

// What construction does with the element after build_replaced.
enum class ReplacedOutcome : std::uint8_t {
  Continue,  // an ordinary element from here on (img, input, textarea)
  Complete,  // the box is finished: no pseudo-element boxes, no DOM children
  NoBox,     // the element makes no box (input type hidden)
};

// Fills natural size, descriptor, image and generated children of `box` for a
// replaced element or form control (`tag` is one of is_replaced_tag's).
ReplacedOutcome build_replaced(const core_dom::Document& doc, core_dom::NodeId node, std::string_view tag,
                               const core_css::cascade::ComputedStyle* style, StyleMapRef styles, LayoutBox& box);

// The control font size: the style's font-size when it is a px value, else 16.
float control_font_size(const core_css::cascade::ComputedStyle* style);

// A fraction with exactly four digits after the decimal point ("0.2500").
std::string fraction4(float value);

}  // namespace core_layout
