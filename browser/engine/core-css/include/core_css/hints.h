#pragma once
// Presentational hints: legacy HTML attributes (width, height, bgcolor, align,
// border, cellpadding, text, color, size, face, type, cols, rows) turned into
// properties of the style being built, before any style rule applies.
#include <string>
#include <string_view>

#include "core_css/computed_style.h"
#include "core_dom/lib.h"

namespace core_css::cascade {

// Writes the hints of element `node` (tag name as stored, lowercase) into
// `props`, which already holds the inherited properties.
void apply_presentational_hints(const core_dom::Document& doc, core_dom::NodeId node,
                                std::string_view tag, PropMap& props);

// The trimmed text, with "#" put in front of 3 to 6 hex digits.
std::string normalize_html_color(std::string_view text);

// A `width_px` solid #808080 border on all four sides (12 longhands).
void set_uniform_border(PropMap& props, float width_px);

}  // namespace core_css::cascade
