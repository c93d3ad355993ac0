#pragma once
// Text runs in the software rasteriser and glyph quads for the GPU text path:
// the font choice per character, glyph placement on the baseline with
// kerning, letter spacing and tracking, coverage correction, subpixel positioning,
// synthetic italic and bold, gradient fills and decoration lines.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core_layout/font_registry.h"
#include "core_paint/raster.h"

namespace core_paint::raster {

// One glyph for the GPU text path.
struct GlyphQuad {
  std::vector<std::uint8_t> coverage;  // width x height bytes after the colour correction, rows top-down
  std::int32_t x = 0;                  // left column in frame pixels
  std::int32_t y = 0;                  // top row in frame pixels (never negative)
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Color color;
};

// TOLVAR_TEXT_SUBPIXEL is exactly "lerp" (read once per process).
bool subpixel_lerp();
// A glyph coverage as drawn in `color`: corrected for the colour's luminance
// (text_coverage_correction), or multiplied by the gain of TOLVAR_TEXT_GAIN
// when that is set to a number (read once per process).
std::uint8_t glyph_coverage(std::uint8_t c, Color color);
// The 256 results of glyph_coverage for one colour.
const std::array<std::uint8_t, 256>& glyph_coverage_table(Color color);

// The coverage correction of desktop Linux text for a text colour of
// luminance `luminance` (0 black .. 255 white) drawn over its opposite:
// the luminance is cut to 3 bits; the coverage is raised by a contrast of
// 0.2 weighted by the background's lightness, the ink and background are
// mixed by it in a space of gamma 1.2, and the result is given back as the
// coverage a plain blend needs to reach that mix. Dark text on light
// backgrounds comes out slightly heavier at the edges, light text on dark
// backgrounds heavier still.
std::uint8_t text_coverage_correction(std::uint8_t c, std::uint8_t luminance);
// The luminance of a colour as text correction weighs it: (54 r + 183 g + 19 b) / 256.
std::uint8_t text_luminance(Color color);

// The switches' readings, for a given variable value: the gain is nothing
// when unset or not a number.
bool subpixel_from(const std::optional<std::string>& value);
std::optional<float> gain_from(const std::optional<std::string>& value);
// trunc(clamp(round(gain x c), 0, 255)) for c != 0, unless the gain is 1.
std::uint8_t apply_gain(std::uint8_t c, float gain);

// The font that draws the character (the fonts must not be empty).
const Font& pick_font_at(Fonts fonts, char32_t ch, core_layout::FontFamily family, float size);
// The same with the TOLVAR_FONT_DEBUG trace decided by the caller, which reads
// the environment once for a whole run of characters.
const Font& pick_font_traced(Fonts fonts, char32_t ch, core_layout::FontFamily family, float size, bool debug);

// The glyphs of a run as coverage quads, placed as the painter places them
// (no slant, bold, subpixel positioning or fill).
std::vector<GlyphQuad> simple_text_quads(Fonts fonts, std::string_view text, Color color, float x, float y,
                                         float size, float letter_spacing, core_layout::FontFamily family);

// A run may take the GPU text path.
bool text_is_gpu_simple(bool bold, bool italic, bool has_fill);

// The display list's family as layout names it.
core_layout::FontFamily layout_family(FontFamily family);

}  // namespace core_paint::raster
