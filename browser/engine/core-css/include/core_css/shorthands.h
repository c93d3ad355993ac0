#pragma once
// Declaration storing: the one write path into a style's property map, with
// the shorthands expanded into their longhands, and the value-token helpers
// the expansions (and var() resolution) share. Everything stays text.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core_css/computed_style.h"

namespace core_css::cascade {

// Stores one declaration (name already lower-cased, value trimmed) into
// `props`, expanding the shorthands it knows; any other name is stored as is.
void set_prop(PropMap& props, std::string_view name, std::string_view value);

// Splits at White_Space outside parentheses (depth may go negative on an
// unbalanced ")", after which nothing splits). Case, quotes, commas kept.
std::vector<std::string> top_level_tokens(std::string_view value);

// True for "#" plus at least 3 hex digits, rgb(/rgba(/hsl(/hsla( prefixes and
// 35 colour names (case-insensitive).
bool looks_like_color(std::string_view value);

struct BorderParts {
  std::optional<std::string> width;
  std::optional<std::string> style;
  std::optional<std::string> color;

  bool operator==(const BorderParts&) const = default;
};

// Sorts the tokens of a border value into width, style and colour.
BorderParts parse_border_shorthand(std::string_view value);

// Writes font-style, font-weight, font-size, line-height and font-family for a
// "font" value (after the system-font keywords have been ruled out).
void expand_font_shorthand(PropMap& props, std::string_view value);

// The "background" expansion: colour, image, repeat, position, size, then
// "background" itself.
void expand_background_shorthand(PropMap& props, std::string_view value);

// Whether a token can stand in a background value without a colour (images,
// background keywords, numbers and lengths, "/").
bool is_background_token(std::string_view token);

}  // namespace core_css::cascade
