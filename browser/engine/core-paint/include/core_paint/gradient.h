#pragma once
// CSS gradients as the display list builder reads them: splitting values
// into layers and arguments, finding a gradient function, the linear, radial
// and conic parsers, colour hints, the stop readers and resolver of the
// repeating forms, the interpolation-space rewrite, and the gradient item
// builder with the background and clip length readers.
//
// Angles are degrees, 0 pointing to the top of the box, growing clockwise.
// Nothing here reports an error: what cannot be read gives no result.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core_paint/display_list.h"

namespace core_paint {

// ---- text level ----

// Cut at commas at parenthesis depth 0 (pieces untrimmed); the last piece is
// dropped when it is empty or all white space.
std::vector<std::string> split_top_level_commas(std::string_view text);
// The same cut; the last piece is dropped only when it is empty.
std::vector<std::string> split_gradient_args(std::string_view text);
// The first gradient function in a value, its prefixes ("repeating-",
// "-webkit-") included, through its closing parenthesis; nothing when there is
// none or it never closes.
std::optional<std::string> extract_gradient_fn(std::string_view text);
// The first argument of a function text, untrimmed; empty when there is none.
std::string gradient_first_arg(std::string_view text);

// (angle, stops) of "linear-gradient(...)".
std::optional<std::pair<float, Stops>> parse_linear_gradient(std::string_view text);
// The stops of "radial-gradient(...)".
std::optional<Stops> parse_radial_gradient(std::string_view text);
// (start angle, stops) of "conic-gradient(...)".
std::optional<std::pair<float, Stops>> parse_conic_gradient(std::string_view text);

// ---- colour stops and hints ----

// Replaces each colour hint between two colour stops by ordinary stops.
std::vector<std::string> expand_color_hints(std::span<const std::string> stops);

struct StopPosition {
  enum class Kind : std::uint32_t { Px = 0, Fraction = 1, Auto = 2 };
  Kind kind = Kind::Auto;
  float value = 0;
  friend bool operator==(const StopPosition&, const StopPosition&) = default;
};

struct ColorStop {
  StopPosition pos;
  Color color;
  friend bool operator==(const ColorStop&, const ColorStop&) = default;
};

// The stop texts of a repeating gradient as positioned entries; nothing when
// a colour fails or fewer than two entries result.
std::optional<std::vector<ColorStop>> parse_color_stops(std::span<const std::string> stops, bool conic);
// The final stop list of a repeating gradient over a line of `line_len` px:
// positions filled in and the list repeated to cover 0..1, sorted. A result
// that would exceed MAX_RESOLVED_STOPS stops is empty instead.
inline constexpr std::uint64_t MAX_RESOLVED_STOPS = std::uint64_t{1} << 22;
Stops resolve_stops(std::span<const ColorStop> entries, float line_len);

// ---- items and geometry ----

// One gradient item over `rect`, clipped to `radius`; nothing to paint when absent.
std::optional<DisplayItem> build_gradient_item(std::string_view text, const Rect& rect, const Radii& radius);
// The "in <space>" rewrite: stops converted to rgba() texts with fifteen
// mixed stops between neighbours; other texts come back unchanged.
std::string rewrite_interpolation_space(std::string_view text);
// (centre x, centre y, radius x, radius y) as fractions of the box size.
std::array<float, 4> radial_geometry(std::string_view first_arg, float w, float h);

// background-size component: a length, or nothing for "auto" and bad text.
std::optional<float> bg_len(std::optional<std::string_view> text, float reference);
// background-position component: the offset of the tile in the area.
float bg_pos(std::string_view text, bool horizontal, float area, float tile);
// clip-path length: %, px, em or a bare number; nothing for bad text.
std::optional<float> clip_len(std::string_view text, float reference, float em);

}  // namespace core_paint
