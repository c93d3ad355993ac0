#pragma once
// The vector renderer shared by SVG and canvas replay: a supersampled RGBA
// canvas with polygon filling, polyline stroking, single-pixel compositing and a
// 2x2 box-filter reduction. Coverage is all-or-nothing (pixel centres); smooth
// edges come from drawing at twice the output size and downsampling.
//
// Colours are packed 32-bit values: red in bits 0-7, green 8-15, blue 16-23,
// alpha 24-31, straight (not premultiplied) alpha.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace core_layout::svg {

using Point = std::pair<float, float>;
using Contour = std::vector<Point>;

// A clip rectangle in device pixels; a pixel is painted only when its centre
// (x + 0.5, y + 0.5) lies inside, both bounds inclusive.
struct ClipRect {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct Canvas {
  std::vector<std::uint8_t> pixels;  // RGBA8, straight alpha, row-major
  std::optional<ClipRect> clip;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float scale = 1.0f;  // user-to-device: device = user * scale + offset
  float offset_x = 0.0f;
  float offset_y = 0.0f;

  // A transparent-black canvas without clip.
  static Canvas blank(std::uint32_t width, std::uint32_t height, float scale = 1.0f, float offset_x = 0.0f,
                      float offset_y = 0.0f);

  // Reduces a canvas of at least 2*width x 2*height pixels with a 2x2 box filter
  // (each byte the sum of four shifted right by 2). Missing source pixels read as 0.
  std::vector<std::uint8_t> downsample(std::uint32_t width, std::uint32_t height) const;
};

// Fills the union of the contours (user units, implicitly closed) with the
// even-odd rule when `even_odd`, else non-zero winding.
void fill_contours(Canvas& canvas, std::span<const Contour> contours, std::uint32_t color, bool even_odd);

// Fills one polygon given in device pixels with the even-odd rule.
void fill_device_polygon(Canvas& canvas, std::span<const Point> points, std::uint32_t color);

// Source-over composites one colour over device pixel (x, y), honouring the clip.
void blend(Canvas& canvas, std::uint32_t x, std::uint32_t y, std::uint32_t color);

// The pen of one stroked segment: half width in device pixels, colour, and
// whether round ends (12-gon discs at both ends) are drawn.
struct SegmentPen {
  float half_width = 0.5f;
  std::uint32_t color = 0xFF000000u;
  bool round = false;
};

// Position in a dash pattern; lives for one polyline.
struct DashState {
  std::size_t index = 0;
  float remaining = 0.0f;
  bool drawing = true;
  std::uint32_t steps = 0;  // dash walk steps taken, bounded per polyline
};

// Upper bound on dash steps walked for one polyline; a pattern that would need
// more stops drawing there.
inline constexpr std::uint32_t MAX_DASH_STEPS = 1u << 20;

// Strokes one straight segment given in user units.
void stroke_segment(const SegmentPen& pen, Canvas& canvas, float x0, float y0, float x1, float y1);

// Strokes the dashes of one segment (user units) and advances the dash state.
void stroke_dashed_segment(const SegmentPen& pen, std::span<const float> dashes, Canvas& canvas, DashState& state,
                           float x0, float y0, float x1, float y1);

// Strokes a polyline (user units) of `width` user units, optionally closed,
// dashed and with round ends and joins.
void stroke_polyline_styled(Canvas& canvas, std::span<const Point> points, bool closed, std::uint32_t color,
                            std::span<const float> dashes, float width, bool round);

}  // namespace core_layout::svg
